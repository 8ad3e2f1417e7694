#pragma once

#include <functional>
#include <string>

// The root of every class that can be the Sender of an event, and the base of copyable state.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // A readable class name for messages such as "Cannot assign a TBitmap to a TGIFColorMap".
    virtual std::string ClassName() const { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    // Copies Source into this object. The base knows no source: it reports that the assignment
    // is not supported.
    virtual void Assign(const TPersistent& Source);

    std::string ClassName() const override { return "TPersistent"; }
};
