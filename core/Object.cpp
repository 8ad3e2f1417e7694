#include "Object.h"

#include "Exceptions.h"

void TPersistent::Assign(const TPersistent& Source)
{
    throw EConvertError(PlatformMessages::CannotAssign(Source.ClassName(), ClassName()));
}
