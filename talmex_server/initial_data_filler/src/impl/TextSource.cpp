/*
 * Hands out filler material from folder walks. The text files and the attachment files are each
 * collected once, at construction, into lists that start again from the first after the last.
 * TextSource reads message lines from the current text file and moves to the next file of its list
 * at each file end. The quit request is passed on to every walk made here.
 */
#include "impl/TextSource.h"

#include "impl/FillerFiles.h"
#include "misc/DirectoryWalker.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace initial_data_filler_impl {

namespace {
// Both empty lines and file ends spend an attempt, so a text file holding only blank lines cannot
// keep nextText looping.
constexpr int kMaxAttemptsPerText = 10;
}

TextFileList::TextFileList(const QStringList& textsDirs, const std::function<bool()>& quitRequest)
{
    DirectoryWalker walker(textsDirs, quitRequest);
    for (QFileInfo entry = walker.next(); !entry.filePath().isEmpty(); entry = walker.next()) {
        if (isMaterialFile(entry, QStringLiteral("txt")))
            m_filePaths.append(entry.absoluteFilePath());
    }
}

QString TextFileList::next()
{
    if (m_filePaths.isEmpty())
        return QString();
    // m_index starts at -1, so the first call hands out index 0; past the last entry it goes back
    // to 0.
    ++m_index;
    if (m_index < 0 || m_index >= m_filePaths.size())
        m_index = 0;
    return m_filePaths.at(m_index);
}

TextSource::TextSource(const QStringList& textsDirs, const std::function<bool()>& quitRequest)
    : m_textFiles(textsDirs, quitRequest)
{
    // The first file is opened at once, so nextText only has to test m_stream.
    switchToNextTextFile();
}

TextSource::~TextSource() = default;

void TextSource::switchToNextTextFile()
{
    // The stream is destroyed before the file it reads from. A failed open below leaves both null,
    // and nextText takes that as no more text.
    m_stream.reset();
    m_file.reset();
    const QString path = m_textFiles.next();
    // Opening a FIFO would wait for a writer.
    if (!path.isEmpty() && !isRegularFile(path)) {
        qCritical() << "Not a regular file, skipped:" << path;
        return;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot open file for reading:" << path;
        return;
    }
    m_file = std::move(file);
    m_stream = std::make_unique<QTextStream>(m_file.get());
    m_stream->setEncoding(QStringConverter::Utf8);
}

QString TextSource::nextText()
{
    if (!m_stream)
        return QString();
    for (int attempt = 0; attempt < kMaxAttemptsPerText; ++attempt) {
        if (m_stream->atEnd()) {
            // With a single text file the list hands back the same path, so the file is read again
            // from its start.
            switchToNextTextFile();
            if (!m_stream)
                return QString();
            continue;
        }
        // Lines are trimmed, so a line of spaces counts as empty and spends an attempt; at most
        // kMaxTextLength characters are read per call.
        const QString line = m_stream->readLine(kMaxTextLength).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

AttachmentFileList::AttachmentFileList(const QStringList& attachmentsDirs, const std::function<bool()>& quitRequest)
{
    DirectoryWalker walker(attachmentsDirs, quitRequest);
    for (QFileInfo entry = walker.next(); !entry.filePath().isEmpty(); entry = walker.next()) {
        if (isMaterialFile(entry, QString()))
            m_files.append(entry);
    }
}

QFileInfo AttachmentFileList::next()
{
    if (m_files.isEmpty())
        return QFileInfo();
    if (m_nextIndex < 0 || m_nextIndex >= m_files.size())
        m_nextIndex = 0;
    // The post-increment makes m_nextIndex name the next file to hand out, whereas TextFileList's
    // index names the last one handed out.
    return m_files.at(m_nextIndex++);
}

} // namespace initial_data_filler_impl
