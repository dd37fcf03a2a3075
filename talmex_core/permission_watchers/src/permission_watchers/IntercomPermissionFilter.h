#pragma once

class Engine;
class UserIntercomSummary;

// The summary with, in each of its four room lists, only the rooms in which
// its user holds the matching intercom right now (receive audio: listen,
// stream audio: talk, receive camera: watch video, stream camera: stream
// video), ascending and without repeats. A null summary gives a null one.
UserIntercomSummary filterUserIntercomSummaryByPermissions(Engine* engine, const UserIntercomSummary& summary);
