// The application core grows here; this unit keeps the library non-empty until then.
namespace kestrola::core {
int coreLibraryVersion() {
    return 6;
}
}  // namespace kestrola::core
