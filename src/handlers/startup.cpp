// Start-up: the window's Load, before it is shown.

#include "handlers/startup.h"

#include "form/context.h"
#include "form/form.h"
#include "form/pickcombobox.h"
#include "form/windowstate.h"
#include "handlers/portcontrol.h"
#include "sensor/serialbus.h"
#include "serial/serialcomm.h"
#include "text/numeric.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// Selecting an entry from the code runs its selection action, as a pick does.
template <typename Action>
void selectEntry(Context& c, PickComboBox* combo, const QString& text, Action action)
{
    // Looks at the first 24 entries at most and stops at the first match. Text that is not in the
    // list leaves the selection alone, and the action does not run.
    for (int i = 0; i < 24 && i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            combo->setCurrentIndex(i);
            action(c);
            return;
        }
    }
}

void enableSetButtons(Form& f, bool enabled)
{
    for (QPushButton* button : f.cmdSet)
        button->setEnabled(enabled);
}

} // namespace

void load(Context& c)
{
    Form& f = c.form;
    // Off while the defaults go in; they come on again at the end whether or not the port opened.
    enableSetButtons(f, false);
    f.txtStationID->setText(QStringLiteral("1"));
    f.Combo2->clear();
    for (int baud : SensorBauds)
        f.Combo2->addItem(QString::number(baud));
    c.state.CommNum = 1;
    f.txtDataLength->setText(QStringLiteral("1"));
    f.txtStationID->setText(QStringLiteral("1"));
    c.state.CommRate = 9600;
    // The list has to hold its rates by now, or nothing matches and Combo2Click does not run.
    selectEntry(c, f.Combo2, QStringLiteral("9600"), Combo2Click);

    SerialComm& comm = c.comm;
    comm.setCommPort(1);
    comm.setInputMode(1);
    comm.setInputLen(0);
    comm.setInBufferCount(0);
    comm.setOutBufferCount(0);
    comm.setSThreshold(0);
    comm.setRThreshold(1);
    comm.setInputMode(1);
    comm.setSettings(lineSettings(c.state));

    // Comes after the component's set-up, because Combo1Click may open the port. CommNum is 1
    // here, so the entry sought is "COM1".
    selectEntry(c, f.Combo1, QStringLiteral("COM") + numeric::decimalText(c.state.CommNum),
                Combo1Click);
    enableSetButtons(f, true);
    c.state.PortReady = true;
}
