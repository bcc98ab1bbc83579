/*
 * One process-wide cover flag, signalling listeners only when it changes.
 */
#include "AppCover.h"

AppCover &AppCover::instance()
{
    static AppCover *cover = new AppCover;
    return *cover;
}

void AppCover::set(bool up)
{
    if (up == m_up)
        return;
    m_up = up;
    emit changed(up);
}
