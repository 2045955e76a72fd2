// plugin_fixture.h - the built plug-in, loaded on first use and kept until
// the program ends: one load shared by every test and fuzz target of a
// program, as a host loads a block's library once for all its instances.
#ifndef QUENLATRO_TESTS_PLUGIN_FIXTURE_H
#define QUENLATRO_TESTS_PLUGIN_FIXTURE_H

#include "runner/host.h"

namespace fixture {

inline const runner::Plugin &plugin() {
    static runner::Plugin loaded;
    return loaded;
}

}  // namespace fixture

#endif  // QUENLATRO_TESTS_PLUGIN_FIXTURE_H
