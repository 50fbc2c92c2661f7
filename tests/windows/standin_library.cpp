// The stand-in of a library the station loads (Qt's DLLs, a plugin): it
// tells its version; the new one has a function more, which the new station
// stand-in needs.
extern "C" __declspec(dllexport) int StandInVersion() {
    return STANDIN_VERSION;
}

#if STANDIN_VERSION >= 2
extern "C" __declspec(dllexport) int StandInNewFeature() {
    return 42;
}
#endif
