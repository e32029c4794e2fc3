#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

#include <unistd.h>

// Everything the process writes to standard error while it lives goes to a temporary file
// instead (at the file-descriptor level, so writes through stdio and through fd 2 alike).
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = ::dup(STDERR_FILENO);
        if (m_file && m_saved >= 0)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written so far.
    QString text() const
    {
        std::fflush(stderr);
        if (!m_file)
            return {};
        QByteArray out;
        const int fd = ::fileno(m_file);
        char buffer[4096];
        off_t offset = 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
            if (n <= 0)
                break;
            out.append(buffer, n);
            offset += n;
        }
        return QString::fromUtf8(out);
    }

    void restore()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }

private:
    std::FILE* m_file = nullptr;
    int m_saved = -1;
};
