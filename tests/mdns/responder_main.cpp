// Runs the devbox MdnsResponder for a test peer: publishes one instance, prints "started", and
// stops (sending goodbyes) when a line "stop" or end of input arrives on stdin.
// Usage: mdns_responder_main INSTANCE PORT [key=value...]
#include "MdnsResponder.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " INSTANCE PORT [key=value...]\n";
        return 2;
    }
    MdnsAnnouncement announcement;
    announcement.instanceName = argv[1];
    announcement.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto eq = pair.find('=');
        announcement.txt[pair.substr(0, eq)] = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    }
    MdnsResponder responder(announcement);
    std::string error;
    if (!responder.start(&error)) {
        std::cerr << "responder: " << error << '\n';
        return 1;
    }
    std::cout << "started" << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "stop") {
    }
    responder.stop();
    std::cout << "stopped" << std::endl;
    return 0;
}
