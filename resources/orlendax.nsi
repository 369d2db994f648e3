; The Windows installer: orlendax.exe and my.ico into Program Files\Orlendax,
; a Start-menu shortcut that starts the program in that folder (it reads
; my.ico from its working directory), and an uninstaller.
;
; makensis -DEXE=orlendax.exe -DICON=my.ico -DVERSION=1.3 -DOUTFILE=setup.exe orlendax.nsi
Unicode true
; A 64-bit program, and an installer that starts where only 64-bit ones do.
Target amd64-unicode

Name "Orlendax"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Orlendax"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlendax"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Orlendax"
    SetOutPath "$INSTDIR"
    File "/oname=orlendax.exe" "${EXE}"
    File "/oname=my.ico" "${ICON}"
    File "/oname=user-guide.txt" "${GUIDE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\Orlendax"
    ; The shortcut's working directory is the output path at this point.
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\Orlendax\Orlendax.lnk" "$INSTDIR\orlendax.exe" "" "$INSTDIR\orlendax.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Orlendax"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Orlendax developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orlendax.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes the program's own files by name and never a folder's content: the
; data folder (in the user's local application data) and the versions
; folder, wherever the user put it, even inside the install folder, stay.
Section "Uninstall"
    Delete "$INSTDIR\orlendax.exe"
    Delete "$INSTDIR\my.ico"
    Delete "$INSTDIR\user-guide.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty.
    RMDir "$INSTDIR"

    SetShellVarContext all
    Delete "$SMPROGRAMS\Orlendax\Orlendax.lnk"
    RMDir "$SMPROGRAMS\Orlendax"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
