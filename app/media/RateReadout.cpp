#include "media/RateReadout.h"

#include <QLocale>

#include <cmath>

namespace zorbi {

QString rateCaption(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounded first, so that 14.96 reads 15 and not 15.0.
    const double tenths = std::round(value * 10.0);
    if (std::fmod(tenths, 10.0) == 0.0)
        return locale.toString(qint64(tenths / 10.0));
    return locale.toString(tenths / 10.0, 'f', 1);
}

}  // namespace zorbi
