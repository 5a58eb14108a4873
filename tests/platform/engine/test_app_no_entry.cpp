// An app library without the entry.
extern "C" __attribute__((visibility("default"))) int not_the_entry() { return 1; }
