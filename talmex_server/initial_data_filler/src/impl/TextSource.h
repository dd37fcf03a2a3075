#pragma once

#include <functional>

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;
class QTextStream;

namespace initial_data_filler_impl {

// The ".txt" files below the directories (any case of the ending), handed out
// in turn and again from the first after the last.
class TextFileList {
public:
    explicit TextFileList(const QStringList& textsDirs, const std::function<bool()>& quitRequest = {});

    // An empty path when there is no text file.
    QString next();

private:
    QStringList m_filePaths;
    int m_index = -1;
};

// Message texts: one non-empty trimmed line at a time from the text files,
// file after file, starting again with the first after the last.
class TextSource {
public:
    explicit TextSource(const QStringList& textsDirs, const std::function<bool()>& quitRequest = {});
    ~TextSource();

    // An empty text after ten empty lines or file ends in a row, or when no
    // file can be opened.
    QString nextText();

private:
    void switchToNextTextFile();

    TextFileList m_textFiles;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QTextStream> m_stream;
};

// Every file below the directories, handed out in turn and again from the
// first after the last.
class AttachmentFileList {
public:
    explicit AttachmentFileList(const QStringList& attachmentsDirs, const std::function<bool()>& quitRequest = {});

    // An empty QFileInfo when there is no file.
    QFileInfo next();
    int size() const { return int(m_files.size()); }

private:
    QList<QFileInfo> m_files;
    int m_nextIndex = 0;
};

} // namespace initial_data_filler_impl
