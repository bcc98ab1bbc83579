#pragma once

#include <QTest>

// Skips a test whose tool or permission is missing here. Inside scripts/test-env (ORVANE_TEST_ENV=1),
// where scripts/install-deps put every tool and the private namespace permits everything, the same
// reason is a failure: a test that quietly skips there never runs anywhere.
#define SKIP_OUTSIDE_TEST_ENV(reason)                                                                                  \
    do {                                                                                                               \
        if (qEnvironmentVariable("ORVANE_TEST_ENV") == QLatin1String("1"))                                             \
            QFAIL(reason);                                                                                             \
        QSKIP(reason);                                                                                                 \
    } while (false)
