// clang-format off
#ifdef __CLING__
#pragma link off all globals;
#pragma link off all classes;
#pragma link off all functions;
#pragma link C++ class FdRoot::TTimeStamp+;
#pragma link C++ class FdRoot::TTimeInterval+;
#pragma link C++ class FdUtil::Fd+;
#pragma link C++ class TEyeEventHeader+;
#pragma link C++ class TEyePixelList+;
#pragma link C++ class TMirrorPixelList+;
#pragma link C++ class TMirrorPixelData+;
#pragma link C++ class std::vector<TMirrorPixelData>+;
#pragma link C++ class TEyePixelData+;
#pragma link C++ class TFADCRecord+;
#pragma link C++ class std::vector<TFADCRecord>+;
#pragma link C++ class TEyeFADCData+;
#pragma link C++ class TMirrorFADCData+;
#pragma link C++ class TMirrorEventHeader+;
#pragma link C++ class TMirrorEvent+;
#pragma link C++ class TEyeTotals+;
#pragma link C++ class TEyeEvent+;
#pragma link C++ class std::vector<TEyeEvent>+;
#pragma link C++ class ObrixEvent+;
// Events of version 1 have no radio part: reading one into a buffer that held
// a radio event must not leave that radio event behind.
#pragma read sourceClass="ObrixEvent" version="[1]" targetClass="ObrixEvent" source="" target="fHasRd,fRd" code="{ fHasRd = false; fRd = ZIRPevent(); }"
#endif
