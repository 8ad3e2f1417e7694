#pragma once

#include <QString>

// A message the layers below the windows raised (in English, the language of their code), in
// the user's language: the file and the system's reason it names are kept, the rest is worded
// anew. A message of no known form comes back as it is.
QString WordedForTheUser(const QString& Message);
