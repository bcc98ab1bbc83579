/*
 * Gives out the single process-wide service, made on the first call.
 */
#include "SocketService.h"

SocketService &SocketService::instance()
{
    static SocketService *service = new SocketService;
    return *service;
}
