#pragma once

#include "services/web/PageFetchRoute.h"

#include <QObject>
#include <QStringList>

#include <memory>

// Stands in for the open web page behind the page fetch route: makes each request itself, with the
// access key standing in for the page's session, notes what it was asked for, and holds its answers
// back while told to. A request the network refuses comes back as 599, as the page's does.
class PageStandIn {
public:
    QStringList asked; // path and query of every request, in order
    int answered = 0; // requests the page has answered
    bool hold = false; // wait for letGo() before making each request

    // The function to install; it refers to this object, which must outlive its requests.
    PageFetchRoute::Function function();
    // Lets every held request go on.
    void letGo();

private:
    std::unique_ptr<QObject> m_gate = std::make_unique<QObject>();
};
