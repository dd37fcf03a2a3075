/*
 * Chains the populators of a configured fill and decides which fill, if any, a new server gets.
 * Each populator is built on the shared context, and its done signal starts the next one in the
 * fixed order users, private rooms, public rooms, text messages, attachments. This order lets each
 * step find the rows of the steps before it. fillDatabaseIfEmpty chooses between nothing, the
 * default data and the configured fill, and it parents the context to the server and the filler to
 * the context.
 */
#include "impl/InitialTestDataFiller.h"

#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "impl/ContentPopulators.h"
#include "impl/DefaultDataFiller.h"
#include "impl/TestDataFillerContext.h"
#include "impl/UserPopulators.h"
#include "user/UserSet.h"

#include <QDebug>

namespace initial_data_filler_impl {

template<typename PopulatorType>
void InitialTestDataFiller::startPopulator(void (InitialTestDataFiller::*onDone)())
{
    // The populator has no parent and deletes itself after emitting done, so this connection ends
    // with it.
    auto* populator = new PopulatorType(m_context);
    connect(populator, &Populator::done, this, onDone);
    populator->startAndDeleteLaterWhenDone();
}

void InitialTestDataFiller::start()
{
    startPopulator<UserPopulator>(&InitialTestDataFiller::onUserPopulatorDone);
}

void InitialTestDataFiller::onUserPopulatorDone()
{
    startPopulator<PrivateRoomPopulator>(&InitialTestDataFiller::onPrivateRoomPopulatorDone);
}

void InitialTestDataFiller::onPrivateRoomPopulatorDone()
{
    startPopulator<PublicRoomPopulator>(&InitialTestDataFiller::onPublicRoomPopulatorDone);
}

void InitialTestDataFiller::onPublicRoomPopulatorDone()
{
    startPopulator<TextMessagePopulator>(&InitialTestDataFiller::onTextMessagePopulatorDone);
}

void InitialTestDataFiller::onTextMessagePopulatorDone()
{
    startPopulator<AttachmentPopulator>(&InitialTestDataFiller::onAttachmentPopulatorDone);
}

void InitialTestDataFiller::onAttachmentPopulatorDone()
{
    m_isDone = true;
    qDebug() << "*** DONE ***";
}

bool fillDatabaseIfEmpty(const QString& configFilePath, bool isCloud, QObject* server, Engine* engine,
                         InitialTestDataFiller** filler, std::function<bool()> isQuitRequested)
{
    // The attachment storage instance is requested with the server on every path, even when
    // nothing is filled.
    AttachmentFileStorage::instance(server);
    // Whatever the configuration says, a database that holds users is never
    // filled: the fill would mix with real data.
    if (!engine->userEngine()->getAllUsers().isEmpty()) {
        DefaultDataFiller::warnOfInitialPasswords(engine);
        return true;
    }
    if (configFilePath.isEmpty()) {
        DefaultDataFiller(engine, isCloud).fill();
        return true;
    }
    auto* context = new TestDataFillerContext(configFilePath, server, engine);
    context->setQuitRequest(std::move(isQuitRequested));
    // A context that failed to load is deleted here before it gets a parent, so nothing of it
    // outlives the false result.
    if (!context->isLoaded()) {
        delete context;
        return false;
    }
    // The context and the filler live as long as the server: a fill cut
    // short by a quit stops with the event loop.
    context->setParent(server);
    auto* testDataFiller = new InitialTestDataFiller(context);
    testDataFiller->setParent(context);
    // start returns at once, and the fill then runs on timer ticks of the event loop. The database
    // is therefore still being filled when this function returns true.
    testDataFiller->start();
    if (filler)
        *filler = testDataFiller;
    return true;
}

} // namespace initial_data_filler_impl
