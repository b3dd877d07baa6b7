#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;
#pragma link C++ namespace md;
#pragma link C++ class md::Trigger + ;
#pragma link C++ class md::Entry + ;
#pragma link C++ class md::Module + ;
#pragma link C++ class md::Counter + ;
#pragma link C++ class md::EventValues + ;
#pragma link C++ class md::Event + ;
#pragma link C++ class std::vector < md::Entry> + ;
#pragma link C++ class std::vector < md::Module> + ;
#pragma link C++ class std::vector < md::Counter> + ;
#pragma link C++ function md::WriteEventFile;
#pragma link C++ function md::ReadEventFile;
#endif
