/* The message box of a menu command in the file manager's own toolkit. */
#ifndef ORVA_MESSAGE_BOX_H
#define ORVA_MESSAGE_BOX_H

void orva_show_message_box(const char *text, const char *title, void *data);

#endif
