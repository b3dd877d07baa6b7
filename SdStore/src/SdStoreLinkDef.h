#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;
#pragma link C++ class IoSdT3Trigger + ;
#pragma link C++ class IoSdT2Trigger + ;
#pragma link C++ class IoSdPMQuality + ;
#pragma link C++ class IoSdPMQualityHolder + ;
#pragma link C++ class IoSdStation + ;
// Class version 1 held the quality record through an owning pointer: the record
// read (or none) is copied into today's holder.  ROOT may run the rule more than
// once for one station and keeps the object read (it belongs to its cache), so
// the rule copies and never takes it.
// clang-format off
#pragma read sourceClass="IoSdStation" version="[1]" targetClass="IoSdStation" source="IoSdPMQuality* fPMQuality" target="fPMQuality" code="{ fPMQuality.Assign(onfile.fPMQuality); }"
// clang-format on
#pragma link C++ class IoSdMeteo + ;
#pragma link C++ class IoSdEvent + ;
#pragma link C++ class std::vector < IoSdStation> + ;
#pragma link C++ class std::vector < IoSdT3Trigger> + ;
#endif
