#include "graphics/device_object.h"

DeviceObject::DeviceObject(DeviceObjectList& list, bool startReferenced) {
  if (startReferenced) AddReference();
  // The slot is made first and filled in place: a temporary handle would drop the count back
  // to 0, deleting the object inside its own constructor when the list could not take it.
  const int index = list.Count();
  list.Grow(index + 1);
  if (!list.IsOk() || list.Capacity() <= index) return;
  list.SetCount(index + 1);
  list.At(index).Reset(this);
}

void DeviceObject::SetNodeFlags(uint32_t) {}

bool DeviceObject::IsInVolume(const Frustum&) { return true; }

bool DeviceObject::IntersectRay(const float*, const float*, float*) { return false; }

void DeviceObjectList::RemoveAt(int index) {
  if (index < 0 || index >= Count()) return;
  const int last = Count() - 1;
  ChunkedArray::RemoveAt(index);
  At(last) = nullptr;
}

int DeviceObjectList::IndexOf(const DeviceObject* object) const {
  for (int i = 0; i < Count(); ++i) {
    if (At(i).Get() == object) return i;
  }
  return -1;
}

void DeviceObjectList::CallAll(Operation op, qv::GraphicsHost* application) {
  for (int i = 0; i < Count(); ++i) {
    CountedPtr<DeviceObject> member = At(i);
    if (member) ((*member).*op)(application);
  }
}
