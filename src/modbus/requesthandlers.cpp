/*
 * Turns button clicks into requests: each handler passes any box texts unparsed to a request
 * builder and hands the result, refused or not, to sendRequest.
 */
#include "requesthandlers.h"

#include "context.h"
#include "form.h"
#include "requests.h"
#include "sendsteps.h"

#include <QLineEdit>

void cmdSetClick(Context& c, int index)
{
    sendRequest(
        c, parameterWrite(index, c.form.txtValue[index + 2]->text(), c.form.txtStationID->text()));
}

void cmdChangeIDClick(Context& c)
{
    sendRequest(c, changeAddress(c.form.txtSetID[0]->text(), c.form.txtSetID[1]->text()));
}

void cmdReadAddClick(Context& c)
{
    sendRequest(c, readAddress());
}
