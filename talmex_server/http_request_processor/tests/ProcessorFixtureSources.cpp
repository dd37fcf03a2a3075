// The request processing tests' database, server fixture and binary client,
// compiled into these tests too.
#include "ProcessorServerFixture.cpp"
#include "ProcessorTestClient.cpp"
#include "ProcessorTestDatabase.cpp"
