#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;
#pragma link C++ namespace zirprootioadc;
#pragma link C++ namespace zirprootiostation;
#pragma link C++ class zirprootioadc::ADC + ;
#pragma link C++ class zirprootiostation::Station + ;
#pragma link C++ class std::vector < zirprootioadc::ADC> + ;
#pragma link C++ class std::vector < zirprootiostation::Station> + ;
#pragma link C++ class ZIRPevent + ;
#pragma link C++ class RadioFileIO + ;
#endif
