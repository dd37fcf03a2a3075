#include "misc/OutputBudget.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr qint64 kStep = OutputBudget::kChargeStep;

struct Charge {
    const char* m_address;
    const char* m_user;
    qint64 m_bytes;
};

struct BudgetCase {
    const char* m_name;
    qint64 m_userBound;
    qint64 m_addressBound;
    // One account each, charged in this order.
    std::vector<Charge> m_charges;
    // The accounts dropped, by their place in the order.
    std::vector<int> m_dropped;
};

class OutputBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

} // namespace

TEST_P(OutputBudgetTest, DropsTheHeaviestUntilTheRestFit)
{
    const BudgetCase& c = GetParam();
    auto budget = std::make_shared<OutputBudget>(c.m_userBound, c.m_addressBound);
    QObject context;
    std::vector<int> dropped;
    std::vector<std::unique_ptr<OutputBudget::Account>> accounts;
    for (const Charge& charge : c.m_charges) {
        const int index = int(accounts.size());
        accounts.push_back(std::make_unique<OutputBudget::Account>(
            budget, QLatin1String(charge.m_address), &context, [&dropped, &accounts, index](const QString& reason) {
                EXPECT_TRUE(reason.contains(QLatin1String("holding the most"))) << reason.toStdString();
                dropped.push_back(index);
                accounts.at(index)->charge(0);
            }));
        accounts.back()->setUser(QLatin1String(charge.m_user));
        accounts.back()->charge(charge.m_bytes);
        // Drops are run on the account's thread, later.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dropped, c.m_dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputBudgetTest,
    ::testing::Values(
        BudgetCase{"OneUserBeyondItsBound", 10 * kStep, 0,
                   {{"a", "user 1", 3 * kStep}, {"b", "user 1", 5 * kStep}, {"c", "user 1", 4 * kStep}},
                   {1}},
        BudgetCase{"UsersApartEachWithin", 10 * kStep, 0,
                   {{"a", "user 1", 8 * kStep}, {"a", "user 2", 8 * kStep}, {"a", "user 3", 8 * kStep}},
                   {}},
        BudgetCase{"OneAddressBeyondItsBound", 0, 10 * kStep,
                   {{"a", "user 1", 4 * kStep}, {"a", "user 2", 4 * kStep}, {"b", "user 3", 9 * kStep},
                    {"a", "user 4", 6 * kStep}},
                   {3}},
        BudgetCase{"TheHeaviestGoesNotTheLatest", 10 * kStep, 0,
                   {{"a", "user 1", 6 * kStep}, {"a", "user 1", 4 * kStep}, {"a", "user 1", 3 * kStep}},
                   {0}},
        BudgetCase{"WhatFitsNoStepIsFree", kStep, kStep,
                   {{"a", "user 1", kStep - 1}, {"a", "user 1", kStep - 1}, {"a", "user 1", kStep - 1}},
                   {}},
        BudgetCase{"AnUnboundedBudgetDropsNothing", 0, 0,
                   {{"a", "user 1", 300 * kStep}, {"a", "user 1", 300 * kStep}},
                   {}}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.m_name); });

// A connection that changes hands counts for its new user only.
TEST(OutputBudgetUserTest, AChargeMovesWithItsUser)
{
    auto budget = std::make_shared<OutputBudget>(10 * kStep, 0);
    QObject context;
    int drops = 0;
    const auto drop = [&drops](const QString&) { ++drops; };
    OutputBudget::Account first(budget, QStringLiteral("a"), &context, drop);
    OutputBudget::Account second(budget, QStringLiteral("a"), &context, drop);
    first.setUser(QStringLiteral("user 1"));
    first.charge(8 * kStep);
    second.setUser(QStringLiteral("user 2"));
    second.charge(8 * kStep);
    first.setUser(QStringLiteral("user 3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(drops, 0);
    second.setUser(QStringLiteral("user 3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(drops, 1);
}

namespace {

// Accounts of one user (and one address) whose drops close them, as a
// connection's end does, and a context for their waits.
class OutputBudgetWaitTest : public ::testing::Test {
protected:
    OutputBudget::Account& account()
    {
        const int index = int(m_accounts.size());
        m_accounts.push_back(std::make_unique<OutputBudget::Account>(
            m_budget, QStringLiteral("a"), &m_context, [this, index](const QString&) {
                m_dropped.push_back(index);
                m_accounts.at(index)->close();
            }));
        m_accounts.back()->setUser(QStringLiteral("user 1"));
        return *m_accounts.back();
    }

    // An account of what a connection's client sends.
    OutputBudget::Account& inputAccount()
    {
        OutputBudget::Account& input = account();
        input.setHoldsInput();
        return input;
    }

    // Waits for room as a connection does; true once woken with room.
    void waitForRoom(OutputBudget::Account& waiting, qint64 expectedBytes, qint64 ownLimit = 0)
    {
        m_isWoken = false;
        waiting.waitForRoom(expectedBytes, ownLimit, &m_context, [this] { m_isWoken = true; });
    }

    bool isWokenWithRoom(const OutputBudget::Account& waiting, qint64 expectedBytes, qint64 ownLimit = 0)
    {
        // A drop, then the wake its end posts.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return m_isWoken && waiting.hasRoomFor(expectedBytes, ownLimit);
    }

    std::shared_ptr<OutputBudget> m_budget = std::make_shared<OutputBudget>(10 * kStep, 0);
    QObject m_context;
    std::vector<std::unique_ptr<OutputBudget::Account>> m_accounts;
    std::vector<int> m_dropped;
    bool m_isWoken = false;
};

} // namespace

// What is made for a connection counts at once, and once more only what its
// buffers hold of it: an answer on its way is never counted twice.
TEST_F(OutputBudgetWaitTest, AnAnswerCountsFromTheMomentItIsMadeAndOnce)
{
    OutputBudget::Account& first = account();
    OutputBudget::Account& second = account();
    first.addMade(6 * kStep);
    second.charge(3 * kStep);
    first.settle(6 * kStep, 6 * kStep);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_dropped.empty());
    EXPECT_EQ(first.charged(), 6 * kStep);
    // Made beyond the bound: the heaviest goes before its buffers hold it.
    first.addMade(2 * kStep);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dropped, std::vector<int>{0});
}

// A request of a connection that holds little waits while the bound has no
// room for its answer, and the connections that hold more than it go, the
// heaviest first, until the rest leave room; it is woken once they are gone.
TEST_F(OutputBudgetWaitTest, AWaitingRequestDropsThoseHoldingMoreUntilItsAnswerFits)
{
    OutputBudget::Account& heaviest = account();
    OutputBudget::Account& heavy = account();
    OutputBudget::Account& waiting = account();
    heaviest.charge(5 * kStep);
    heavy.charge(4 * kStep);
    waiting.charge(kStep);
    ASSERT_FALSE(waiting.hasRoomFor(2 * kStep, 0));
    waitForRoom(waiting, 2 * kStep);
    EXPECT_TRUE(isWokenWithRoom(waiting, 2 * kStep));
    EXPECT_EQ(m_dropped, std::vector<int>{0});
}

// Input being received waits for other input, which ends by itself: a
// frame that does not fit drops nobody, and what its own connection holds
// (the frame's first bytes) leaves it room. An answer's wait waits for
// input too: input ends by itself, and dropping it would reset a client
// that is sending.
TEST_F(OutputBudgetWaitTest, InputIsWaitedForByInputAndAnswers)
{
    OutputBudget::Account& receiving = inputAccount();
    OutputBudget::Account& waiting = inputAccount();
    receiving.charge(6 * kStep);
    waiting.charge(kStep);
    EXPECT_TRUE(waiting.hasRoomFor(4 * kStep, 0));
    ASSERT_FALSE(waiting.hasRoomFor(5 * kStep, 0));
    waitForRoom(waiting, 5 * kStep);
    EXPECT_FALSE(isWokenWithRoom(waiting, 5 * kStep));
    EXPECT_TRUE(m_dropped.empty());
    receiving.charge(0);
    EXPECT_TRUE(isWokenWithRoom(waiting, 5 * kStep));

    receiving.charge(9 * kStep);
    OutputBudget::Account& answering = account();
    ASSERT_FALSE(answering.hasRoomFor(0, 0));
    waitForRoom(answering, 0);
    EXPECT_FALSE(isWokenWithRoom(answering, 0));
    receiving.charge(0);
    EXPECT_TRUE(isWokenWithRoom(answering, 0));
    EXPECT_TRUE(m_dropped.empty());
}

// Frames under way (which a client may never finish) take at most half a
// bound together, so an answer always finds room beside them: a second
// frame waits for the first to be let go, even where the bound as a whole
// has room. A connection whose frame waits holds only what its socket read
// ahead: an answer's wait drops it rather than wait for it.
TEST_F(OutputBudgetWaitTest, FramesUnderWayLeaveHalfTheBoundToAnswers)
{
    OutputBudget::Account& receiving = inputAccount();
    OutputBudget::Account& paused = inputAccount();
    ASSERT_TRUE(receiving.hasRoomFor(4 * kStep, 0));
    receiving.addMade(4 * kStep);
    paused.charge(kStep);
    EXPECT_TRUE(paused.hasRoomFor(kStep, 0));
    ASSERT_FALSE(paused.hasRoomFor(2 * kStep, 0));
    waitForRoom(paused, 2 * kStep);
    EXPECT_FALSE(isWokenWithRoom(paused, 2 * kStep));
    EXPECT_TRUE(m_dropped.empty());

    OutputBudget::Account& answering = account();
    EXPECT_TRUE(answering.hasRoomFor(4 * kStep, 0));
    paused.charge(6 * kStep);
    ASSERT_FALSE(answering.hasRoomFor(kStep, 0));
    waitForRoom(answering, kStep);
    EXPECT_TRUE(isWokenWithRoom(answering, kStep));
    EXPECT_EQ(m_dropped, std::vector<int>{1});

    // Once the frame under way is let go, the next one has room.
    OutputBudget::Account& next = inputAccount();
    ASSERT_FALSE(next.hasRoomFor(2 * kStep, 0));
    waitForRoom(next, 2 * kStep);
    EXPECT_FALSE(isWokenWithRoom(next, 2 * kStep));
    receiving.addMade(-4 * kStep);
    EXPECT_TRUE(isWokenWithRoom(next, 2 * kStep));
    EXPECT_EQ(m_dropped, std::vector<int>{1});
}

// A frame that has waited longer than frames under way are waited for
// (their peers may never finish them) drops those that have been under way
// as long, however little they hold beside what its own socket read ahead,
// and only input: answers are not in the way of input's share, and a frame
// given room since is not dropped at once.
TEST_F(OutputBudgetWaitTest, AnOverdueFrameDropsTheInputUnderWayAsLongInItsWay)
{
    OutputBudget::Account& fresh = inputAccount();
    OutputBudget::Account& stale = inputAccount();
    OutputBudget::Account& answers = account();
    OutputBudget::Account& waiting = inputAccount();
    fresh.addMade(3 * kStep);
    fresh.setUnderWaySince(20);
    stale.addMade(kStep);
    stale.setUnderWaySince(0);
    answers.charge(3 * kStep);
    waiting.charge(3 * kStep);
    ASSERT_FALSE(waiting.hasRoomFor(2 * kStep, 0));
    waitForRoom(waiting, 2 * kStep);
    EXPECT_FALSE(isWokenWithRoom(waiting, 2 * kStep));
    EXPECT_TRUE(m_dropped.empty());
    waiting.cancelWait();
    m_isWoken = false;
    waiting.waitForRoom(2 * kStep, 0, &m_context, [this] { m_isWoken = true; }, true, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dropped, std::vector<int>{1});
    stale.addMade(-kStep);
    EXPECT_TRUE(isWokenWithRoom(waiting, 2 * kStep));
}

// An overdue frame whose way holds nothing old enough to drop keeps its
// place: frames that ask after it are given room only where its own is left
// beside them, until it has taken its room or withdrawn its ask.
TEST_F(OutputBudgetWaitTest, AnOverdueFrameKeepsItsPlaceBeforeFramesThatAskLater)
{
    OutputBudget::Account& holding = inputAccount();
    OutputBudget::Account& waiting = inputAccount();
    OutputBudget::Account& later = inputAccount();
    holding.addMade(4 * kStep);
    holding.setUnderWaySince(20);
    ASSERT_FALSE(waiting.hasRoomFor(2 * kStep, 0));
    m_isWoken = false;
    waiting.waitForRoom(2 * kStep, 0, &m_context, [this] { m_isWoken = true; }, true, 10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_dropped.empty());
    // The frame under way ends, and the next one asks before the waiting
    // one has looked again.
    holding.addMade(-4 * kStep);
    EXPECT_FALSE(later.hasRoomFor(4 * kStep, 0));
    EXPECT_TRUE(later.hasRoomFor(3 * kStep, 0));
    EXPECT_TRUE(isWokenWithRoom(waiting, 2 * kStep));
    waiting.addMade(2 * kStep);
    EXPECT_FALSE(later.hasRoomFor(4 * kStep, 0));
    waiting.addMade(-2 * kStep);
    EXPECT_TRUE(later.hasRoomFor(4 * kStep, 0));

    // A wait withdrawn leaves no place behind.
    holding.addMade(4 * kStep);
    waiting.waitForRoom(2 * kStep, 0, &m_context, [this] { m_isWoken = true; }, true, 10);
    waiting.cancelWait();
    holding.addMade(-4 * kStep);
    EXPECT_FALSE(later.hasRoomFor(4 * kStep, 0));
    waiting.withdrawInputAsk();
    EXPECT_TRUE(later.hasRoomFor(4 * kStep, 0));
}

// An overdue wait that asks again without keeping its place (it has kept it
// long enough) gives the place up: a later frame fits beside what is under
// way again, and a wait that stood behind it is woken to look again.
TEST_F(OutputBudgetWaitTest, AWaitThatGivesItsPlaceUpWakesThoseBehindIt)
{
    OutputBudget::Account& holding = inputAccount();
    OutputBudget::Account& waiting = inputAccount();
    OutputBudget::Account& later = inputAccount();
    holding.addMade(4 * kStep);
    holding.setUnderWaySince(20);
    waiting.waitForRoom(2 * kStep, 0, &m_context, [] {}, true, 10);
    ASSERT_FALSE(later.hasRoomFor(kStep, 0));
    bool isLaterWoken = false;
    later.waitForRoom(kStep, 0, &m_context, [&isLaterWoken] { isLaterWoken = true; });
    QCoreApplication::processEvents();
    ASSERT_FALSE(isLaterWoken);
    waiting.cancelWait();
    waiting.waitForRoom(2 * kStep, 0, &m_context, [] {}, true, 10, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isLaterWoken);
    EXPECT_TRUE(later.hasRoomFor(kStep, 0));
    waiting.cancelWait();
}

// The connection that holds the most waits for its own client: nobody is
// dropped for it, and it is woken once its client has taken enough.
TEST_F(OutputBudgetWaitTest, TheHeaviestWaitsForItsOwnClient)
{
    OutputBudget::Account& waiting = account();
    OutputBudget::Account& light = account();
    waiting.charge(8 * kStep);
    light.charge(2 * kStep);
    ASSERT_FALSE(waiting.hasRoomFor(kStep, 0));
    waitForRoom(waiting, kStep);
    EXPECT_FALSE(isWokenWithRoom(waiting, kStep));
    waiting.charge(5 * kStep);
    EXPECT_TRUE(isWokenWithRoom(waiting, kStep));
    EXPECT_TRUE(m_dropped.empty());
}

// A connection's own limit: it waits while it holds that much, whatever
// room its bounds have, and drops nobody.
TEST_F(OutputBudgetWaitTest, AConnectionWaitsOnItsOwnLimitWithoutDroppingAnyone)
{
    OutputBudget::Account& other = account();
    OutputBudget::Account& waiting = account();
    other.charge(2 * kStep);
    waiting.addMade(3 * kStep);
    ASSERT_FALSE(waiting.hasRoomFor(0, 3 * kStep));
    waitForRoom(waiting, 0, 3 * kStep);
    EXPECT_FALSE(isWokenWithRoom(waiting, 0, 3 * kStep));
    waiting.settle(3 * kStep, kStep);
    EXPECT_TRUE(isWokenWithRoom(waiting, 0, 3 * kStep));
    EXPECT_TRUE(m_dropped.empty());
}

// A wait ended before its context goes wakes nothing; a connection that
// closes while it waits is woken, and then has room (it is gone).
TEST_F(OutputBudgetWaitTest, ACancelledWaitWakesNothingAndAClosedOneWakes)
{
    OutputBudget::Account& waiting = account();
    waiting.charge(10 * kStep);
    waitForRoom(waiting, kStep);
    waiting.cancelWait();
    waiting.charge(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_isWoken);
    waiting.charge(10 * kStep);
    waitForRoom(waiting, kStep);
    waiting.close();
    EXPECT_TRUE(isWokenWithRoom(waiting, kStep));
}

// A waiting connection whose client takes its answers until it holds less
// than another of its bound looks again: the other, now the heavier, goes.
TEST_F(OutputBudgetWaitTest, AWaiterWhoseClientTakesLooksAgainAtTheOthers)
{
    OutputBudget::Account& waiting = account();
    OutputBudget::Account& other = account();
    waiting.charge(7 * kStep);
    other.charge(3 * kStep);
    waitForRoom(waiting, 2 * kStep);
    EXPECT_FALSE(isWokenWithRoom(waiting, 2 * kStep));
    waiting.charge(2 * kStep);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_isWoken);
    // Woken, it finds no room yet and waits again, as a connection does.
    ASSERT_FALSE(waiting.hasRoomFor(6 * kStep, 0));
    waitForRoom(waiting, 6 * kStep);
    EXPECT_TRUE(isWokenWithRoom(waiting, 6 * kStep));
    EXPECT_EQ(m_dropped, std::vector<int>{1});
}

// Room made for a waiting connection goes first to the one that holds the
// least: of those waiting when the heaviest goes, it is woken first, before
// one that holds more, which would otherwise take the room.
TEST_F(OutputBudgetWaitTest, TheLightestWaiterIsWokenFirst)
{
    OutputBudget::Account& heaviest = account();
    OutputBudget::Account& stuck = account();
    OutputBudget::Account& fresh = account();
    heaviest.charge(6 * kStep);
    stuck.charge(4 * kStep);
    std::vector<const OutputBudget::Account*> woken;
    for (OutputBudget::Account* waiting : {&stuck, &fresh}) {
        ASSERT_FALSE(waiting->hasRoomFor(kStep, 0));
        waiting->waitForRoom(kStep, 0, &m_context, [&woken, waiting] { woken.push_back(waiting); });
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_dropped, std::vector<int>{0});
    EXPECT_EQ(woken, (std::vector<const OutputBudget::Account*>{&fresh, &stuck}));
}

// Room reserved for an answer being made leaves less room for the requests
// of the same user and address, but drops nobody, however far past the
// bound it goes; a connection waiting for that room is woken once the
// reservation is let go (released or destroyed), which counts once only.
TEST_F(OutputBudgetWaitTest, AReservationLeavesLessRoomDropsNobodyAndWakesWhenLetGo)
{
    OutputBudget::Account& working = account();
    OutputBudget::Account& waiting = account();
    waiting.charge(kStep);
    const std::shared_ptr<OutputBudget::Reservation> first = working.reserve(6 * kStep);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(waiting.hasRoomFor(3 * kStep, 0));
    EXPECT_FALSE(waiting.hasRoomFor(4 * kStep, 0));
    std::shared_ptr<OutputBudget::Reservation> second = working.reserve(6 * kStep);
    ASSERT_NE(second, nullptr);
    ASSERT_FALSE(waiting.hasRoomFor(0, 0));
    waitForRoom(waiting, 0);
    EXPECT_FALSE(isWokenWithRoom(waiting, 0));
    second.reset();
    EXPECT_TRUE(isWokenWithRoom(waiting, 0));
    first->release();
    first->release();
    EXPECT_TRUE(waiting.hasRoomFor(9 * kStep, 0));
    const std::shared_ptr<OutputBudget::Reservation> third = working.reserve(9 * kStep);
    EXPECT_FALSE(waiting.hasRoomFor(0, 0));
    EXPECT_TRUE(m_dropped.empty());
    // What the connection itself holds, against its own limit, is another
    // matter.
    EXPECT_EQ(working.pending(), 0);
}

// The work a reservation stands for goes on after its connection has gone:
// the room stays held for the user, also against the connections that come
// after, until the reservation is let go. A connection that has gone
// reserves nothing.
TEST_F(OutputBudgetWaitTest, AReservationOutlivesItsConnection)
{
    OutputBudget::Account& gone = account();
    std::shared_ptr<OutputBudget::Reservation> room = gone.reserve(10 * kStep);
    ASSERT_NE(room, nullptr);
    gone.close();
    EXPECT_EQ(gone.reserve(kStep), nullptr);
    m_accounts.front().reset();
    OutputBudget::Account& next = account();
    next.charge(kStep);
    ASSERT_FALSE(next.hasRoomFor(0, 0));
    waitForRoom(next, 0);
    EXPECT_FALSE(isWokenWithRoom(next, 0));
    room.reset();
    EXPECT_TRUE(isWokenWithRoom(next, 0));
    EXPECT_TRUE(m_dropped.empty());
}

namespace {

struct ReservationCase {
    const char* m_name;
    qint64 m_userBound;
    qint64 m_addressBound;
    // The connection that reserves the bound's whole room, and another.
    Charge m_reserving;
    Charge m_other;
    // Whether the other then has room for a request.
    bool m_isOtherServed;
};

class OutputBudgetReservationTest : public ::testing::TestWithParam<ReservationCase> {};

} // namespace

// A reservation counts in the bounds of its connection, its user's and its
// address's, and in no others.
TEST_P(OutputBudgetReservationTest, CountsInTheBoundsOfItsConnectionOnly)
{
    const ReservationCase& c = GetParam();
    auto budget = std::make_shared<OutputBudget>(c.m_userBound, c.m_addressBound);
    QObject context;
    const auto drop = [](const QString& reason) { ADD_FAILURE() << reason.toStdString(); };
    OutputBudget::Account reserving(budget, QLatin1String(c.m_reserving.m_address), &context, drop);
    reserving.setUser(QLatin1String(c.m_reserving.m_user));
    OutputBudget::Account other(budget, QLatin1String(c.m_other.m_address), &context, drop);
    other.setUser(QLatin1String(c.m_other.m_user));
    other.charge(c.m_other.m_bytes);
    const std::shared_ptr<OutputBudget::Reservation> room = reserving.reserve(c.m_reserving.m_bytes);
    EXPECT_EQ(room != nullptr, c.m_userBound > 0 || c.m_addressBound > 0);
    EXPECT_EQ(other.hasRoomFor(0, 0), c.m_isOtherServed);
    QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputBudgetReservationTest,
    ::testing::Values(
        ReservationCase{"SameUserElsewhere", 10 * kStep, 10 * kStep, {"a", "user 1", 10 * kStep},
                        {"b", "user 1", kStep}, false},
        ReservationCase{"SameAddressOtherUser", 10 * kStep, 10 * kStep, {"a", "user 1", 10 * kStep},
                        {"a", "user 2", kStep}, false},
        ReservationCase{"OtherUserElsewhere", 10 * kStep, 10 * kStep, {"a", "user 1", 10 * kStep},
                        {"b", "user 2", kStep}, true},
        ReservationCase{"SameUserWithoutAUserBound", 0, 10 * kStep, {"a", "user 1", 10 * kStep},
                        {"b", "user 1", kStep}, true},
        ReservationCase{"BelowTheBound", 10 * kStep, 10 * kStep, {"a", "user 1", 8 * kStep},
                        {"a", "user 1", kStep}, true},
        ReservationCase{"NoBounds", 0, 0, {"a", "user 1", 10 * kStep}, {"a", "user 1", kStep}, true}),
    [](const ::testing::TestParamInfo<ReservationCase>& info) { return std::string(info.param.m_name); });
