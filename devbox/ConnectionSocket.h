#pragma once

#include <httplib.h>

#include <string_view>

// Ends a request's connection from inside the HTTP library's handlers, which never see the
// socket. The library's Stream is not handed to handlers, and its per-connection loop is private,
// so the socket is found the one way that needs no change to the library: by the connection's
// addresses and ports, which the request carries and which name exactly one socket of this
// process. The socket is then closed our way and a dead socket takes its descriptor number, so the
// library's own write fails and its own close later cannot hit another connection that reused it.
namespace connection {

enum class Ending {
    Close, // FIN, nothing sent
    Reset, // RST (SO_LINGER {1, 0})
    Garbage, // bytes that are not HTTP, then FIN
};

// False when the socket was not found; then nothing happened to the connection.
bool end(const httplib::Request &request, Ending ending);

} // namespace connection
