#pragma once

/// The wlr layer shell's client code. Its request names an argument "namespace", a keyword of
/// C++, so the name is changed while the header is read.
#include <wayland-client.h>

#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
