; The Windows installer: orlendax.exe, my.ico and the user guide in one
; folder, a Start-menu shortcut that starts the program in that folder (it
; reads my.ico from its working directory), an uninstall entry and an
; uninstaller.
;
; For the current user by default, without administrator rights, in
; %LOCALAPPDATA%\Programs\Orlendax; started as administrator it offers all
; users (Program Files). An upgrade goes into the folder of the installed
; copy. A running Orlendax is asked to end as its Exit does, through its
; hidden window of class "Orlendax end request", before any file changes;
; when it does not end, nothing changes and a silent run (/S) fails with
; exit code 2.
;
; makensis -DEXE=orlendax.exe -DICON=my.ico -DGUIDE=user-guide.txt -DVERSION=1.3 -DOUTFILE=setup.exe orlendax.nsi
Unicode true
; A 64-bit program, and an installer that starts where only 64-bit ones do.
Target amd64-unicode

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlendax"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The program's window that takes a request to end (Base/platform_windows.cpp).
!define END_REQUEST_CLASS "Orlendax end request"
!define PUBLISHER "The Orlendax developers"

Name "Orlendax"
OutFile "${OUTFILE}"
; No line of the installer's maker under the pages, and drawn at the
; screen's own scale rather than enlarged by the system.
BrandingText " "
ManifestDPIAware true
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Orlendax"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Orlendax installer"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

; Per user unless started as administrator; then the page of install modes
; offers all users too. The folder and the mode of an installed copy come
; from its uninstall entry, so an upgrade goes where the copy is.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "Orlendax"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
; The uninstaller finds its own mode (un.onInit).
!define MULTIUSER_NOUNINSTALL
!include MultiUser.nsh
; Never the administrator's consent for a per-user install: "Highest" above
; only lets the mode page offer all users to an installer already started
; as administrator.
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
Page custom running_page running_page_leave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\orlendax.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run Orlendax"
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Start Orlendax when I log in"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION start_at_login
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE finish_page_leave
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.running_page un.running_page_leave
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The running program: asked, waited for, and reported on. Defined for the
; installer and the uninstaller alike.
!macro RUNNING_PROGRAM_FUNCTIONS un
    ; The running page's button: the installer's comes right before the
    ; files are installed, so it reads Install; the uninstaller's is
    ; followed by its confirmation page, so Next.
    !if "${un}" == ""
        !define /redef RUNNING_PAGE_BUTTON "Install"
    !else
        !define /redef RUNNING_PAGE_BUTTON "Next"
    !endif
    ; Whether Orlendax runs from $INSTDIR or anywhere in this session:
    ; pushes "yes" or "no". A copy too old to have the end-request window
    ; shows only by its program file being in use.
    Function ${un}program_is_running
        FindWindow $0 "${END_REQUEST_CLASS}"
        ${If} $0 <> 0
            Push yes
            Return
        ${EndIf}
        ${If} ${FileExists} "$INSTDIR\orlendax.exe"
            ClearErrors
            FileOpen $0 "$INSTDIR\orlendax.exe" a
            ${If} ${Errors}
                Push yes
                Return
            ${EndIf}
            FileClose $0
        ${EndIf}
        Push no
    FunctionEnd

    ; Asks each running Orlendax of this session to end as its Exit does
    ; (it keeps changed files' states, saves its list and removes its hidden
    ; copies) and waits for it to end; pushes "ended" or "running".
    Function ${un}end_running_program
        ${Do}
            FindWindow $0 "${END_REQUEST_CLASS}"
            ${If} $0 = 0
                ${Break}
            ${EndIf}
            System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
            ; SYNCHRONIZE: enough to wait for the process.
            System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
            SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
            ; Its exit may keep a version of each changed file: give it time.
            ${If} $2 P<> 0
                System::Call 'kernel32::WaitForSingleObject(p r2, i 30000) i .r3'
                System::Call 'kernel32::CloseHandle(p r2)'
            ${Else}
                StrCpy $3 0
                ${DoWhile} $3 < 300
                    IsWindow $0 0 +3
                    Sleep 100
                    IntOp $3 $3 + 1
                ${Loop}
                ${If} $3 >= 300
                    StrCpy $3 1
                ${Else}
                    StrCpy $3 0
                ${EndIf}
            ${EndIf}
            ${If} $3 <> 0
                Push running
                Return
            ${EndIf}
        ${Loop}
        ; The program file stays in use a moment after the process ends.
        StrCpy $3 0
        ${Do}
            Call ${un}program_is_running
            Pop $0
            ${If} $0 == no
                Push ended
                Return
            ${EndIf}
            IntOp $3 $3 + 1
            ${If} $3 >= 20
                Push running
                Return
            ${EndIf}
            Sleep 250
        ${Loop}
    FunctionEnd

    ; Shown only while Orlendax runs.
    Function ${un}running_page
        Call ${un}program_is_running
        Pop $0
        ${If} $0 == no
            Abort
        ${EndIf}
        !insertmacro MUI_HEADER_TEXT "Orlendax is running" "It will be closed to continue."
        nsDialogs::Create 1018
        Pop $0
        ${NSD_CreateLabel} 0 0 100% 60u "Orlendax is running; it will be closed to continue.$\r$\n$\r$\nIt ends as its Exit does: it keeps the earlier state of each file changed since its last Refresh as a version, saves its list and removes its hidden copies. Press ${RUNNING_PAGE_BUTTON} to close it."
        Pop $0
        nsDialogs::Show
    FunctionEnd

    Function ${un}running_page_leave
        Call ${un}end_running_program
        Pop $0
        ${If} $0 != ended
            MessageBox MB_OK|MB_ICONEXCLAMATION "Orlendax could not be closed. It may be waiting for an answer in one of its windows: answer it, or choose Exit in its menu in the notification area, then press ${RUNNING_PAGE_BUTTON} again."
            Abort
        ${EndIf}
    FunctionEnd

    ; First in the install and the uninstall, before any file changes: a
    ; silent run gets here without the page.
    Function ${un}end_program_or_stop
        Call ${un}end_running_program
        Pop $0
        ${If} $0 != ended
            DetailPrint "Orlendax is running and could not be closed: nothing was changed."
            ${IfNot} ${Silent}
                MessageBox MB_OK|MB_ICONSTOP "Orlendax is running and could not be closed, so nothing was changed. Close Orlendax (Exit in its menu in the notification area) and try again."
            ${EndIf}
            SetErrorLevel 2
            Quit
        ${EndIf}
    FunctionEnd

    ; Removes this user's start at log-in when it starts this copy.
    Function ${un}un_start_at_login
        ReadRegStr $0 HKCU "${RUN_KEY}" "Orlendax"
        ${If} $0 == '"$INSTDIR\orlendax.exe" --hidden'
        ${OrIf} $0 == '"$INSTDIR\orlendax.exe"'
            DeleteRegValue HKCU "${RUN_KEY}" "Orlendax"
        ${EndIf}
    FunctionEnd
!macroend
!insertmacro RUNNING_PROGRAM_FUNCTIONS ""
!insertmacro RUNNING_PROGRAM_FUNCTIONS "un."

Function .onInit
    ; A folder given with /D= wins over the mode's default and the
    ; installed copy's folder, which MULTIUSER_INIT puts in $INSTDIR.
    StrCpy $0 $INSTDIR
    !insertmacro MULTIUSER_INIT
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

; Started at log-in, Orlendax keeps its window closed to the tray.
Function start_at_login
    WriteRegStr HKCU "${RUN_KEY}" "Orlendax" '"$INSTDIR\orlendax.exe" --hidden'
FunctionEnd

; Unticked, "Start Orlendax when I log in" takes back an earlier copy's
; start at log-in.
Function finish_page_leave
    ${NSD_GetState} $mui.FinishPage.ShowReadme $0
    ${If} $0 <> ${BST_CHECKED}
        Call un_start_at_login
    ${EndIf}
FunctionEnd

Section "Orlendax"
    Call end_program_or_stop

    SetOutPath "$INSTDIR"
    File "/oname=orlendax.exe" "${EXE}"
    File "/oname=my.ico" "${ICON}"
    File "/oname=user-guide.txt" "${GUIDE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; SetShellVarContext (by the install mode) picks the user's or all
    ; users' menu.
    CreateDirectory "$SMPROGRAMS\Orlendax"
    ; The shortcut's working directory is the output path at this point.
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\Orlendax\Orlendax.lnk" "$INSTDIR\orlendax.exe" "" "$INSTDIR\orlendax.exe" 0

    ; SHCTX: the current user's hive or the machine's, by the install mode.
    ${If} $MultiUser.InstallMode == AllUsers
        StrCpy $0 "/AllUsers"
    ${Else}
        StrCpy $0 "/CurrentUser"
    ${EndIf}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Orlendax"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\orlendax.exe",0'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $0'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" $0 /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KB, as the list of installed programs shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
    IntFmt $1 "0x%08X" $1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

; The uninstaller serves the mode its copy was installed in: all users when
; the machine's entry names its folder, else the current user.
Function un.onInit
    UserInfo::GetAccountType
    Pop $MultiUser.Privileges
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ; StrCmp, as ${If} ==, ignores case, as the folder's names do.
    ${If} $0 != ""
    ${AndIf} $0 == $INSTDIR
        ${If} $MultiUser.Privileges != Admin
        ${AndIf} $MultiUser.Privileges != Power
            ${IfNot} ${Silent}
                MessageBox MB_OK|MB_ICONSTOP "Orlendax is installed for all users of this computer: remove it as an administrator."
            ${EndIf}
            SetErrorLevel 5
            Quit
        ${EndIf}
        StrCpy $MultiUser.InstallMode AllUsers
        SetShellVarContext all
    ${Else}
        StrCpy $MultiUser.InstallMode CurrentUser
        SetShellVarContext current
    ${EndIf}
FunctionEnd

; Removes the program's own files by name and never a folder's content: the
; data folder (in the user's local application data) and the versions
; folder, wherever the user put it, even inside the install folder, stay.
Section "Uninstall"
    Call un.end_program_or_stop

    Delete "$INSTDIR\orlendax.exe"
    Delete "$INSTDIR\my.ico"
    Delete "$INSTDIR\user-guide.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\Orlendax\Orlendax.lnk"
    RMDir "$SMPROGRAMS\Orlendax"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    Call un.un_start_at_login
SectionEnd
