#include "ZaDavud/MdTools.h"

#include "SdStore/IoSdEvent.h"

void BuildT3List(IoSd& in, std::vector<SdmT3>& out, const int& /*option*/) {
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    IoSdEvent event;
    in.Read(e, event);
    out.push_back(SdmT3(event, e));
  }
}
