// What a writer makes of the faces a label names (a text or a list of
// texts), made once per list: a layer's labels name the same few lists of
// many faces over and over, and share the list they were declared with.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "mss/properties.h"
#include "mss/value.h"

namespace quorbel::builder {

// For the reading of one layer's rules on one thread.
template <class T>
class FaceLists {
 public:
  // make(faces) for the faces at the property, or T{} where there are none
  // or they are not all texts; the answer for a list read before is that
  // list's.
  template <class Make>
  T Of(const mss::Properties& p, const char* name, Make make) {
    const mss::Value* v = p.get(name);
    if (v == nullptr) return T{};
    const mss::ValueList* list = v->list();
    if (list) {
      if (auto it = made_.find(list); it != made_.end()) return it->second;
    }
    T out{};
    if (auto faces = p.GetStringList(name)) out = make(*faces);
    // Every rule's list outlives the layer's reading, so no other list can
    // take its address meanwhile.
    if (list) made_.emplace(list, out);
    return out;
  }

 private:
  std::unordered_map<const mss::ValueList*, T> made_;
};

}  // namespace quorbel::builder
