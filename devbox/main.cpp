// orvane-devbox: a development Orvane Edge appliance on loopback, for the demo and the tests.
#include "DevboxOptions.h"
#include "DevboxServer.h"
#include "MdnsResponder.h"
#include "WebApp.h"

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <thread>

int main(int argc, char **argv)
{
    std::string error;
    bool help = false;
    const auto options = parseDevboxOptions(std::vector<std::string>(argv + 1, argv + argc), &error, &help);
    if (help) {
        std::cout << devboxUsage();
        return 0;
    }
    if (!options) {
        std::cerr << "orvane-devbox: " << error << "\n" << devboxUsage();
        return 2;
    }

    // Signals are taken by the main thread only, so the server threads keep serving until asked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that goes away mid-answer must cost a failed write, not the process.
    std::signal(SIGPIPE, SIG_IGN);

    DevboxServer server(*options);
    const int port = server.bind();
    if (port < 0) {
        std::cerr << "orvane-devbox: cannot listen on " << options->bindAddress << ":" << options->port << std::endl;
        return 1;
    }
    std::thread serving([&] { server.serve(); });

    // A page of another origin on a second port, the target of the web application's link that
    // leaves the appliance. It needs no key: it is not the appliance.
    httplib::Server otherOrigin;
    std::thread otherServing;
    if (options->otherOriginPort) {
        // A file the other site's page offers, saved by the browser as an attachment.
        otherOrigin.Get(R"(/file/.*)", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Disposition", "attachment; filename=\"foreign notes.txt\"");
            res.set_header("Cache-Control", "no-store");
            res.set_content("written by another site\n", "application/octet-stream");
        });
        otherOrigin.Get(R"(/.*)", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(WebApp::foreignPage(), "text/html; charset=utf-8");
        });
        if (!otherOrigin.bind_to_port(options->bindAddress, *options->otherOriginPort)) {
            std::cerr << "orvane-devbox: cannot listen on " << options->bindAddress << ":" << *options->otherOriginPort
                      << std::endl;
            std::_Exit(1);
        }
        otherServing = std::thread([&] { otherOrigin.listen_after_bind(); });
        std::cout << "orvane-devbox: another origin on http://" << options->bindAddress << ":"
                  << *options->otherOriginPort << std::endl;
    }

    std::unique_ptr<MdnsResponder> responder;
    if (options->mdns) {
        MdnsAnnouncement announcement;
        announcement.instanceName = options->mdnsName;
        announcement.port = static_cast<std::uint16_t>(options->mdnsPort.value_or(port));
        announcement.txt = options->txt;
        responder = std::make_unique<MdnsResponder>(announcement);
        std::string mdnsError;
        if (responder->start(&mdnsError)) {
            std::cout << "orvane-devbox: announcing \"" << options->mdnsName << "\" (_orvane-edge._tcp) on port "
                      << announcement.port << std::endl;
            // Shares the clock of every process on the machine, so a browser can time discovery.
            if (const auto sentNs = responder->firstAnnouncementSentNs(); sentNs >= 0)
                std::cout << "orvane-devbox: first announcement sent at monotonic " << sentNs << " ns" << std::endl;
        } else {
            std::cerr << "orvane-devbox: mDNS announcement failed: " << mdnsError << std::endl;
            responder.reset();
        }
    }
    std::cout << "orvane-devbox: listening on http://" << options->bindAddress << ":" << port << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    if (responder)
        responder->stop(); // goodbyes, so browsers drop the appliance at once
    server.stop();
    otherOrigin.stop();
    std::cout << "orvane-devbox: stopped" << std::endl;
    // Worker threads may sit in a keep-alive read for seconds; every answer and log line is
    // already written, so leave without waiting for them.
    std::_Exit(0);
}
