#pragma once

#include <QString>

// A private X server for one test: started on a display it picks itself, ready once it reports
// that display, stopped when the object goes away.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server could not start (see error()).
    const QString& display() const { return display_; }
    const QString& error() const { return error_; }

private:
    int pid_ = -1;
    QString display_;
    QString error_;
};
