#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;
#pragma link C++ class IoSdT3Trigger + ;
#pragma link C++ class IoSdT2Trigger + ;
#pragma link C++ class IoSdPMQuality + ;
#pragma link C++ class IoSdStation + ;
#pragma link C++ class IoSdMeteo + ;
#pragma link C++ class IoSdEvent + ;
#pragma link C++ class std::vector < IoSdStation> + ;
#pragma link C++ class std::vector < IoSdT3Trigger> + ;
#endif
