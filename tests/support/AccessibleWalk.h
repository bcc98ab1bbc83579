#pragma once

#include <QAccessible>
#include <QObject>

#include <functional>

// Walks the accessibility tree under root as a screen reader would, depth first.
inline void walkAccessible(QObject *root, const std::function<void(QAccessibleInterface *)> &visit)
{
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 40)
            return;
        visit(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
}

