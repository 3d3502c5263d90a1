#pragma once
// The C call table through which the embedded adapter drives a tailnet engine loaded into this process.
// Handles of nodes and listeners are plain integers; a listener handle and a connection are descriptors.
// Calls marked blocking run off the caller's thread. Results: 0 for success, anything else a failure
// whose text `last_error` gives for the handle.
#include <stddef.h>

extern "C" {

// One state-bus message: each text may be null (absent).
typedef void (*orvane_tailnet_bus_message)(void *context, const char *state, const char *browse_url, const char *error_message);
// The watch broke; no message follows.
typedef void (*orvane_tailnet_bus_ended)(void *context);

struct orvane_tailnet_calls {
    // A new node handle (not started), or -1.
    int (*node)(void);
    // "hostname", "directory", "authkey", "control-url", "ephemeral" ("1" or "0").
    int (*set_option)(int node, const char *name, const char *value);
    // The descriptor the engine writes its log lines into; it belongs to the engine from then on.
    int (*set_log_fd)(int node, int fd);
    int (*start)(int node);
    int (*up)(int node);    // blocking
    int (*close)(int node); // blocking
    // A watch id above 0 (the current state is sent first), or -1; after `unwatch` returns no call follows.
    long long (*watch)(int node, orvane_tailnet_bus_message message, orvane_tailnet_bus_ended ended, void *context);
    void (*unwatch)(long long watch);
    // The status document (JSON), freed with `release`. Blocking.
    int (*status)(int node, char **json, size_t *length);
    void (*release)(char *buffer);
    // The node's IPv4 and IPv6 address texts; empty when it has none.
    int (*addresses)(int node, char *ipv4, size_t ipv4_size, char *ipv6, size_t ipv6_size);
    // `address` is ":" and the port.
    int (*listen)(int node, const char *network, const char *address, int *listener);
    // EAGAIN: nothing to hand over now (the engine turned a connection away); wait until the listener is
    // readable again.
    int (*accept)(int listener, int *connection);
    int (*remote_address)(int listener, int connection, char *buffer, size_t size);
    int (*dial)(int node, const char *network, const char *address, int *connection); // blocking
    int (*last_error)(int handle, char *buffer, size_t size);
    // The local proxy: address (empty when none), port (-1 when none) and the proxy credential.
    int (*loopback)(int node, char *address, size_t address_size, int *port, char *credential, size_t credential_size);
};

// An engine is a shared library that exports this entry point: its call table, which lives as long as
// the library stays loaded (the adapter never unloads it), or null.
#define ORVANE_TAILNET_ENGINE_ENTRY "orvane_tailnet_engine_calls"
typedef const struct orvane_tailnet_calls *(*orvane_tailnet_engine_entry)(void);
const struct orvane_tailnet_calls *orvane_tailnet_engine_calls(void);

} // extern "C"
