#pragma once
// Process-wide list of the live instances of one skinned class, so that skin
// settings can be applied to all of them. GUI thread only. A class holds a
// SkinRegistration<Self> member constructed with `this`, which adds the
// instance and removes it again when the instance is destroyed.
#include <algorithm>
#include <vector>

namespace kestrel {

template <typename T>
class SkinRegistration {
public:
    explicit SkinRegistration(T* self) : m_self(self) { List().push_back(self); }
    ~SkinRegistration() { std::erase(List(), m_self); }
    SkinRegistration(const SkinRegistration&) = delete;
    SkinRegistration& operator=(const SkinRegistration&) = delete;

    static const std::vector<T*>& Instances() { return List(); }

private:
    static std::vector<T*>& List() {
        static std::vector<T*> list;
        return list;
    }
    T* m_self;
};

}  // namespace kestrel
