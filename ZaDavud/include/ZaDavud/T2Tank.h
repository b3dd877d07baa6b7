// T2Tank: the alive periods of one surface-detector station during one
// production day, stored as half-open intervals relative to a time origin.
// Persistent through ROOT (class version 1); tank-life files hold one per station.
#pragma once

#include <TObject.h>

#include <vector>

class T2Tank : public TObject {
public:
  T2Tank();
  T2Tank(Int_t id, UInt_t tmin);

  // Appends the period [tin, tout) given in absolute GPS seconds.
  void AddPeriod(Int_t tin, Int_t tout);
  // 1 when the GPS second t lies inside a stored period, else 0.
  Int_t IsAlive(Int_t t);
  // Total alive time in seconds; prints the period count and the total.
  Int_t TankLifeTime();
  // True when fSize is the length of both period lists, as every record the
  // builder writes has it; a damaged or foreign file can hold other records.
  // IsAlive and TankLifeTime use no more periods than both lists hold.
  bool IsConsistent() const;

  // Members in streaming order.  fSize periods; fTimeIn and fTimeOut hold their
  // starts and ends in seconds relative to fTime0 (GPS seconds); fId is the
  // station identifier.  (No trailing comments here: ROOT would store them as
  // member titles in the dictionary.)
  int fSize;
  UInt_t fTime0;
  int fId;
  std::vector<Int_t> fTimeIn;
  std::vector<Int_t> fTimeOut;

  ClassDefOverride(T2Tank, 1)
};
