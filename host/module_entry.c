/* The module is the engine archive linked whole; this file only gives the linker a translation
   unit of its own. GetInfo and CreateMachine come from host/exports.cpp. */
typedef int vorn_module_entry_unused;
