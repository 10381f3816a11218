// The MEX interface this file was built for, as the host asks for it.

namespace {
char const* const version = "MATLAB R14 native";
}

extern "C" char const* mexVersion()
{
    return version;
}
