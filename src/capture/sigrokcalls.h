// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session calls whose failures the seam handles, behind pointers: a test puts a failing one in place
// to see that failure said and nothing passed on.
#include <libsigrok/libsigrok.h>

namespace capture {

struct SessionCalls {
    int (*sessionNew)(sr_context*, sr_session**) = sr_session_new;
    int (*devAdd)(sr_session*, sr_dev_inst*) = sr_session_dev_add;
    int (*callbackAdd)(sr_session*, sr_datafeed_callback, void*) = sr_session_datafeed_callback_add;
    int (*start)(sr_session*) = sr_session_start; // may hang inside the library
};
SessionCalls& CurrentSessionCalls();

} // namespace capture
