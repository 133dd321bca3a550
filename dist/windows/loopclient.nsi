; The Windows setup of the client, built by `scripts/windows --package` with
; makensis from the same folder as the zip:
;   makensis -DVERSION=1.0.0 -DSTAGE=<folder> -DLISTS=<folder> -DICON=<.ico>
;            -DOUTFILE=<setup.exe> loopclient.nsi
; LISTS holds install.nsh and uninstall.nsh, written from the folder's
; contents, so that the uninstaller removes exactly the files installed.
;
; Per machine: the program under Program Files and its entry in "Apps &
; features" (HKLM). Per the user who installs: the Start-menu shortcut and
; the folder it starts the client in, Documents\Loop Detector, where the
; waveform files go. Their paths are kept in the entry, so the uninstaller
; finds them whoever runs it.

Unicode true
; The client is 64-bit; so is the setup, which also runs under a 64-bit-only Wine.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define APP_NAME "Quorvel Loop Detector Client"
!define PUBLISHER "Quorvel"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorvelLoopClient"
!define DATA_FOLDER "Loop Detector"
!define SHORTCUT_NAME "${APP_NAME}.lnk"

Name "${APP_NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP_NAME}"
; An earlier version's folder is offered again.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var DataDir

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TITLE "${APP_NAME} is installed"
!define MUI_FINISHPAGE_TEXT "Start it from the Start menu: ${APP_NAME}.$\r$\n$\r$\nWaveform files (VEH_WAVE.DAT, IM_VEH_WAVE.DAT) are saved in a folder named by the date under$\r$\n$\r$\n$DataDir$\r$\n$\r$\nThe command-line tool loopctl.exe is in $INSTDIR."

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    SetShellVarContext current
    StrCpy $DataDir "$DOCUMENTS\${DATA_FOLDER}"
FunctionEnd

Section "Install"
    ; An earlier version goes first, through its own uninstaller: no file of
    ; it stays behind (one it had and this one has not), and there is one
    ; entry. Run in place (_?=) so that ExecWait waits for it.
    ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        DetailPrint "Removing the installed version from $0"
        ExecWait '"$0\uninstall.exe" /S _?=$0' $1
        ; Run in place, it cannot delete itself.
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}

    SetOutPath "$INSTDIR"
    !include "${LISTS}\install.nsh"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The shortcut starts the client in the user's folder for waveform
    ; files (its working folder is the output path at this moment).
    CreateDirectory "$DataDir"
    SetOutPath "$DataDir"
    CreateShortCut "$SMPROGRAMS\${SHORTCUT_NAME}" "$INSTDIR\loopclient.exe" "" "$INSTDIR\loopclient.exe" 0 \
        SW_SHOWNORMAL "" "Configure and monitor a Quorvel loop detector"
    SetOutPath "$INSTDIR"

    WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\loopclient.exe,0"
    WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
    ; Where the uninstaller finds what belongs to the installing user.
    WriteRegStr HKLM "${UNINST_KEY}" "ShortcutFile" "$SMPROGRAMS\${SHORTCUT_NAME}"
    WriteRegStr HKLM "${UNINST_KEY}" "DataFolder" "$DataDir"
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    ReadRegStr $0 HKLM "${UNINST_KEY}" "ShortcutFile"
    ${If} $0 != ""
        Delete "$0"
    ${EndIf}
    !include "${LISTS}\uninstall.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    ; The waveform folder goes only when empty: the user's files stay.
    ReadRegStr $0 HKLM "${UNINST_KEY}" "DataFolder"
    ${If} $0 != ""
        RMDir "$0"
    ${EndIf}
    DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
