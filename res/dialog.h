// Dialog templates, control ids and resource names shared by the resource
// script, the program code and the tests.
#ifndef KESTAL_DIALOG_H
#define KESTAL_DIALOG_H

// Welcome dialog (install folder).
#define IDD_WELCOME        100
#define IDC_FOLDER         101
#define IDC_WELCOME_TEXT1  106
#define IDC_WELCOME_TEXT2  107

// Progress dialog.
#define IDD_PROGRESS       300
#define IDC_METER          100
#define IDC_HEADING        103
#define IDC_STATUS         104

// Program icon.
#define IDI_SETUP          1

// Embedded shell-extension stub image.
#define STUB_RESOURCE_TYPE "TDSHLEXT"
#define STUB_RESOURCE_NAME "TD_SHL"

// First and last id of the string table.
#define IDS_FIRST          1003
#define IDS_LAST           1056
#define IDS_SETUP_CAPTION  1021

#endif
