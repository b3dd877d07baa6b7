#include "SdMonitoring/TSDMonCal.h"

ClassImp(TSDRawMonitoring);
ClassImp(TSDCalibration);
ClassImp(TSDMonCal);
