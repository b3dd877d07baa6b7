/*
 * Holds the ROOT ClassImp entries of the monitoring record classes.
 */
#include "SdMonitoring/TSDMonCal.h"

ClassImp(TSDRawMonitoring);
ClassImp(TSDCalibration);
ClassImp(TSDMonCalValues);
ClassImp(TSDMonCal);
