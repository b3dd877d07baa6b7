#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;
#pragma link C++ class TSDRawMonitoring + ;
#pragma link C++ class TSDCalibration + ;
#pragma link C++ class TSDMonCalValues + ;
#pragma link C++ class TSDMonCal + ;
#endif
