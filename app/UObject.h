// The roots of every class that the class registry can create by name.
//
// TObject: plain objects (helpers, dictionaries, writers, option classes).
// TComponent: objects that are created with an owner (window components such
// as logon forms). The owner is only recorded: whoever creates an object
// frees it, as everywhere else in the program.
#pragma once

namespace tavrel {

class TObject {
public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner = nullptr) : FOwner(owner) {}
  TComponent* Owner() const noexcept { return FOwner; }

private:
  TComponent* FOwner;
};

}  // namespace tavrel
