#pragma once

#include <QObject>

#include <functional>

class Engine;

namespace initial_data_filler_impl {

class TestDataFillerContext;

// Runs the populators of a configured fill one after another: users, private
// rooms, public rooms, text messages, attachments; logs "*** DONE ***" at
// the end. Lives, like its context, as long as the server.
class InitialTestDataFiller : public QObject {
public:
    explicit InitialTestDataFiller(TestDataFillerContext* context) : m_context(context) {}

    void start();

    // Whether the last populator has finished.
    bool isDone() const { return m_isDone; }

private:
    template<typename PopulatorType>
    void startPopulator(void (InitialTestDataFiller::*onDone)());

    void onUserPopulatorDone();
    void onPrivateRoomPopulatorDone();
    void onPublicRoomPopulatorDone();
    void onTextMessagePopulatorDone();
    void onAttachmentPopulatorDone();

    TestDataFillerContext* m_context;
    bool m_isDone = false;
};

// The launcher: nothing when the database holds a user; otherwise the
// default data without a configuration path, or the configured fill. Gives
// false only when a configuration path was given but could not be loaded
// (logged). The configured fill is returned through filler when asked for.
bool fillDatabaseIfEmpty(const QString& configFilePath, bool isCloud, QObject* server, Engine* engine,
                         InitialTestDataFiller** filler = nullptr, std::function<bool()> isQuitRequested = {});

} // namespace initial_data_filler_impl
