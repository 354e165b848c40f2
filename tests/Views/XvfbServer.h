#pragma once

#include <QString>

// A private X server for one test: started on a display it picks itself, ready once a client has
// connected to it, stopped when the object goes away.
class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "2400x1800x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server could not start (see error()).
    const QString& display() const { return display_; }
    const QString& error() const { return error_; }

private:
    bool start(const char* screen);
    bool acceptsClients();
    void stop();
    QString log() const;

    int pid_ = -1;
    QString logPath_;
    QString display_;
    QString error_;
};
