#pragma once

#include "DevboxOptions.h"
#include "FaultSwitches.h"
#include "MusicApi.h"
#include "RequestLog.h"
#include "WebApp.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>

// The development appliance's HTTP side: the web application (WebApp), the heartbeat, and the
// access key rule (required on any port but 80, as header X-OV-Zavudo-Key or query "mkey"; a
// request with the right "mkey" also gets a gateway cookie that admits later requests), and the
// development fault switches that make one path misbehave on demand.
class DevboxServer {
public:
    explicit DevboxServer(DevboxOptions options);

    // Binds; returns the port actually bound, or -1.
    int bind();
    // Serves until stop(); blocks.
    void serve();
    void stop();

private:
    bool keyAccepted(const httplib::Request &request) const;
    std::string rootPageHead() const; // everything up to the end of the visible text, <title> included
    void streamEndlessRoot(httplib::Response &res) const;
    void routes();

    DevboxOptions m_options;
    int m_boundPort = -1;
    RequestLog m_log;
    WebApp m_webApp;
    FaultSwitches m_faults;
    MusicApi m_music;
    httplib::Server m_server;
    // Drop mode: a bare socket that closes every connection it accepts.
    int m_dropSocket = -1;
    // Waits that a stop cuts short, so a slow answer never holds up shutting down.
    void pause(std::chrono::milliseconds duration);
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    std::atomic<bool> m_stopping{false};
};
