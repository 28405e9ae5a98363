// Resource ids of the permissions program.
#pragma once

#define IDS_APP_TITLE 103
#define IDS_WINDOW_CLASS 109
#define IDM_PERMISSIONS 109
#define IDA_PERMISSIONS 109
#define IDI_PERMISSIONS 129
#define IDD_PROGRESS 131
#define IDC_PROGRESS_BAR 1000
#define IDM_EXIT 105
