/*
 * Holds the whole browser page of the web remote as one literal and hands it out as bytes. Its
 * script opens a socket to /ws, signs in with a four-digit PIN from the address, local storage or
 * the input field, and then passes state, delta and position messages to its drawing functions. A
 * whole state has to arrive first, since a delta without one is ignored. Taps go back as small
 * JSON commands. A beat goes out every 500 ms while signed in; after more than 2000 ms without any
 * message the page drops the socket and connects again 1.5 s later.
 */
#include "App/WebRemote/WebRemotePage.h"

namespace brevant {
namespace {

// Every show text is set with textContent and a colour is used only when it is "#RRGGBB", so a
// show file cannot put markup or style into the page. The cue list is a plain run of rows, in
// blocks, that the browser lays out only near the screen, so a change in a show of thousands of
// cues costs the rows it touched and their block.
constexpr const char* pageText = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover, user-scalable=no">
<meta name="apple-mobile-web-app-capable" content="yes">
<meta name="theme-color" content="#101114">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; connect-src 'self' ws: wss:; img-src 'none'">
<title>Brevant Remote</title>
<style>
:root{--bg:#101114;--panel:#1a1c20;--line:#2a2d33;--text:#f2f3f5;--dim:#8b8f98;--go:#30d158;--stop:#ff9f0a;--panic:#ff453a;--sect:#63e6be;--pend:#ffd60a}
html,body{margin:0}
body{background:var(--bg);color:var(--text);font:16px -apple-system,BlinkMacSystemFont,"Helvetica Neue",sans-serif;padding:env(safe-area-inset-top) 16px calc(16px + env(safe-area-inset-bottom));-webkit-tap-highlight-color:transparent}
.label{font-size:11px;font-weight:700;letter-spacing:.08em;color:var(--dim);text-transform:uppercase}
#login{display:flex;flex-direction:column;align-items:center;justify-content:center;min-height:70vh;gap:16px}
#pin{font:700 32px ui-monospace,Menlo,monospace;width:6ch;text-align:center;letter-spacing:.3em;background:var(--panel);color:var(--text);border:1px solid var(--line);border-radius:12px;padding:12px}
#msg{color:var(--dim);text-align:center}
#remote{display:none}
#top{position:sticky;top:0;z-index:1;background:var(--bg);margin:calc(-1 * env(safe-area-inset-top)) -16px 0;padding:env(safe-area-inset-top) 16px 14px}
#top .grid{margin-bottom:0}
@media (max-height:560px){#top{position:static}}
header{display:flex;align-items:center;gap:10px;margin:14px 0 10px}
#dot{width:9px;height:9px;border-radius:50%;background:var(--dim);flex:none}
#dot.on{background:var(--go)}
#remote.lost button,#remote.lost .row{opacity:.35;pointer-events:none}
#show{font-size:15px;font-weight:600;flex:1;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.badge{font-size:11px;font-weight:700;letter-spacing:.06em;padding:3px 7px;border-radius:5px;background:var(--panel);color:var(--dim)}
#flag{color:var(--stop)}
#banner{display:none;background:#ff453a22;color:var(--panic);font-size:14px;border-radius:10px;padding:10px 12px;margin-bottom:12px}
#now{background:var(--panel);border-radius:12px;padding:14px 16px}
#cue{font-size:24px;font-weight:700;line-height:1.15;margin:4px 0 10px}
.times{display:flex;justify-content:space-between;font:600 30px ui-monospace,Menlo,monospace;font-variant-numeric:tabular-nums}
#nextline{font-size:14px;color:var(--dim);margin-top:10px}
#next{font-weight:600;color:var(--text)}
#auto{display:none;font-size:10px;font-weight:800;letter-spacing:.06em;color:var(--go);border:1px solid var(--go);border-radius:4px;padding:1px 4px;margin-left:6px;position:relative;top:-2px}
.grid{display:grid;grid-template-columns:1fr 1fr 1fr;gap:10px;margin:14px 0}
button{font:inherit;color:var(--text);background:var(--panel);border:1px solid var(--line);border-radius:12px;padding:14px 0;font-weight:600}
button:active{filter:brightness(1.4)}
button:disabled{opacity:.35}
#go{grid-column:1/4;background:var(--go);color:#06290f;border:none;font-size:30px;font-weight:800;padding:26px 0}
#go.pulse{animation:pulse .9s ease-in-out infinite alternate}
@keyframes pulse{from{background:#30d158f2}to{background:#30d15840}}
#stop{color:var(--stop)}
#panic{grid-column:1/4;color:var(--panic)}
#panic.armed{background:var(--panic);color:#fff}
#sections{display:flex;flex-wrap:wrap;gap:8px;margin-bottom:14px}
.sec{--tint:var(--sect);color:#fff;font-size:14px;padding:10px 14px;border:2px solid transparent;background:linear-gradient(color-mix(in srgb,var(--tint) 55%,var(--panel)),color-mix(in srgb,var(--tint) 38%,var(--panel)))}
.sec.here{font-weight:700;background:linear-gradient(color-mix(in srgb,var(--tint) 75%,var(--panel)),color-mix(in srgb,var(--tint) 55%,var(--panel)))}
.sec.here::before{content:"\25B6";font-size:9px;margin-right:5px;position:relative;top:-1px}
.sec.going{animation:blink .4s step-end infinite}
@keyframes blink{0%{border-color:var(--pend)}50%{border-color:transparent}}
#cues{list-style:none;margin:0;padding:0}
.row{--c:transparent;display:flex;align-items:center;gap:12px;padding:13px 10px 13px 14px;margin-bottom:3px;border-radius:7px;background:#ffffff0b;line-height:20px;content-visibility:auto;contain-intrinsic-size:auto 20px}
.row.tinted{background:linear-gradient(90deg,color-mix(in srgb,var(--c) 16%,transparent),color-mix(in srgb,var(--c) 6%,transparent)),#ffffff0b;box-shadow:inset 4px 0 0 var(--c)}
.row .n{width:22px;text-align:right;color:var(--dim);font-variant-numeric:tabular-nums}
.row .name{flex:1}
.row .len{color:var(--dim);font:13px ui-monospace,Menlo,monospace}
.row.skip .name{color:var(--dim);text-decoration:line-through}
.row.current{background:#fff;color:#101114}
.row.current .n,.row.current .len{color:#101114aa}
.row.current .name{font-weight:700}
.row.pre{animation:pre 1.1s step-end infinite}
@keyframes pre{0%{background-color:#ffffff40}50%{background-color:#ffffff10}}
@media (prefers-reduced-motion:reduce){#go.pulse{animation:none;background:#30d15880}.sec.going{animation:none;border-color:var(--pend)}.row.pre{animation:none;background-color:#ffffff30}}
</style>
</head>
<body>
<div id="login"><div class="label">Brevant Remote</div><input id="pin" inputmode="numeric" autocomplete="one-time-code" maxlength="4" placeholder="PIN"><div id="msg">Scan the QR code in Brevant, or enter the PIN shown in Brevant → Settings → Remote.</div></div>
<div id="remote">
<div id="top"><header><div id="dot"></div><div id="show">Brevant</div><span id="setlist" class="badge" hidden></span><span id="flag" class="badge" hidden></span></header>
<div id="banner">Following timecode — GO is off on this computer.</div>
<div id="now"><div class="label">Now</div><div id="cue">—</div><div class="times"><span id="elapsed">0:00</span><span id="remaining">-0:00</span></div><div id="nextline">Next: <span id="next">—</span><span id="auto">AUTO</span></div></div>
<div class="grid"><button id="go">GO</button><button id="prev">◀ Prev</button><button id="stop">Stop</button><button id="nextb">Next ▶</button></div></div>
<div id="sections"></div>
<div id="cues" role="list"></div>
<div class="grid"><button id="panic">Panic — tap twice</button></div>
</div>
<script>
"use strict";
const KEY="ridarodEzi",$=id=>document.getElementById(id);
const COLOR=/^#[0-9A-Fa-f]{6}$/;
const INTRO="Scan the QR code in Brevant, or enter the PIN shown in Brevant → Settings → Remote.";
const BEAT=500,SILENT=2000;
let ws=null,pin="",last=null,armTimer=null,shownFocus=0,here=0,going=0,signedIn=false,heard=0;
try{pin=localStorage.getItem(KEY)||"";}catch(e){pin="";}
if(!/^[0-9]{4}$/.test(pin))pin="";
// A PIN in the address is taken and the address cleaned at once, so it is never bookmarked.
function pinFromAddress(){
  if(!location.hash)return false;
  const m=/(?:^#|&)pin=([0-9]{4})(?=&|$)/.exec(location.hash);
  if(m){pin=m[1];try{localStorage.setItem(KEY,pin);}catch(e){}}
  history.replaceState(null,"",location.pathname+location.search);
  return !!m;
}
pinFromAddress();
// Also one typed into the address of the open page.
window.addEventListener("hashchange",()=>{if(pinFromAddress()&&!signedIn)send({t:"auth",pin:pin,at:performance.now()});});
function send(o){if(ws&&ws.readyState===1)ws.send(JSON.stringify(o));}
// A command carries the time of its tap, so the app can refuse one that arrives too late to be meant.
function command(o){o.at=performance.now();send(o);}
function text(el,s){const v=s==null?"":String(s);if(el.textContent!==v)el.textContent=v;}
function colorOf(c){return typeof c==="string"&&COLOR.test(c)?c:null;}
function online(on){$("dot").classList.toggle("on",on);$("remote").classList.toggle("lost",!on);}
function connect(){
  let opened=false;
  const sock=new WebSocket((location.protocol==="https:"?"wss://":"ws://")+location.host+"/ws");
  ws=sock;
  sock.onopen=()=>{opened=true;$("pin").disabled=false;if($("msg").dataset.link)text($("msg"),INTRO);delete $("msg").dataset.link;
    if(pin.length===4)send({t:"auth",pin:pin,at:performance.now()});};
  sock.onclose=()=>{if(ws!==sock)return;ws=null;signedIn=false;online(false);if(!opened)refused();setTimeout(connect,1500);};
  sock.onmessage=e=>{heard=performance.now();let m;try{m=JSON.parse(e.data);}catch(x){return;}if(!m||typeof m!=="object")return;
    if(m.t==="auth")onAuth(m);else if(m.t==="state")onState(m);else if(m.t==="delta")onDelta(m);else if(m.t==="pos")onPos(m);};
}
// A socket that never opened: either the computer is out of reach, or it turned this address away.
function refused(){
  $("pin").disabled=true;
  fetch("/",{method:"HEAD",cache:"no-store"}).then(r=>r.ok,()=>false).then(up=>{if(ws&&ws.readyState===1)return;
    $("msg").dataset.link="1";
    text($("msg"),up?"This address can’t be used for the remote. Open one of the addresses shown in Brevant’s Web Remote window.":"Brevant can’t be reached. Trying again…");});
}
// A socket can stay open on a network that is gone; silence tells.
setInterval(()=>{if(!signedIn||!ws)return;
  if(performance.now()-heard>SILENT){const old=ws;ws=null;signedIn=false;online(false);old.onclose=null;try{old.close();}catch(e){}setTimeout(connect,1500);return;}
  send({t:"beat",at:performance.now()});},BEAT);
function onAuth(m){
  if(m.ok===true){try{localStorage.setItem(KEY,pin);}catch(e){}$("remote").style.display="block";$("login").style.display="none";signedIn=true;heard=performance.now();online(true);}
  else{pin="";signedIn=false;delete $("msg").dataset.link;try{localStorage.removeItem(KEY);}catch(e){}text($("msg"),typeof m.msg==="string"?m.msg:"Wrong PIN.");$("login").style.display="flex";$("remote").style.display="none";}
}
$("pin").addEventListener("input",()=>{const f=$("pin");const d=f.value.replace(/[^0-9]/g,"").slice(0,4);f.value=d;
  if(d.length===4){pin=d;f.value="";send({t:"auth",pin:pin,at:performance.now()});}});
function fmt(s){s=Number(s);if(!(s>0))s=0;const m=Math.floor(s/60),r=Math.floor(s-m*60);return m+":"+(r<10?"0":"")+r;}
// The list keeps its rows: a state or a delta rewrites only the rows and texts that changed. Rows
// from "drawn" on are brought up to date a slice at a time, so that a show of thousands of cues
// never holds the page for longer than a frame. The next slice is asked for with a message, not
// a timer: browsers hold a chain of timers to 4 ms a step, which kept a long list waiting for
// four times its work.
const SLICE_MS=3,nextSlice=new MessageChannel();
let drawn=0,drawing=false;
// Rows sit in blocks of BLOCK: a row added or rewritten lays out its block again, not the list.
const BLOCK=64,rowEls=[];
function addRow(row){const list=$("cues");let b=list.lastElementChild;
  if(!b||b.childElementCount>=BLOCK){b=document.createElement("div");b.className="block";b.setAttribute("role","none");list.appendChild(b);}
  b.appendChild(row);rowEls.push(row);}
function dropRowsFrom(count){while(rowEls.length>count){const row=rowEls.pop(),b=row.parentNode;row.remove();if(!b.firstElementChild)b.remove();}}
nextSlice.port1.onmessage=()=>{drawing=false;if(last&&drawn<last.cues.length)draw();};
function onState(s){
  last=s;if(!Array.isArray(s.cues))s.cues=[];
  dropRowsFrom(s.cues.length);
  // The message's own slice counts from its arrival: reading a long state takes part of it.
  drawn=0;draw(heard);
}
function draw(begun){
  const rows=rowEls,cues=last.cues,stop=(begun||performance.now())+SLICE_MS;
  while(drawn<rows.length&&performance.now()<stop){fillRow(rows[drawn],cues[drawn]);drawn++;}
  for(;drawn===rows.length&&drawn<cues.length&&performance.now()<stop;drawn++){const row=makeRow();fillRow(row,cues[drawn]);addRow(row);}
  if(drawn<cues.length&&!drawing){drawing=true;nextSlice.port2.postMessage(0);}
  showHead();
}
function onDelta(d){
  if(!last)return;
  const set=d.set&&typeof d.set==="object"?d.set:{};
  // Only keys the whole state brought are taken.
  Object.keys(set).forEach(k=>{if(k!=="cues"&&k!=="t"&&Object.prototype.hasOwnProperty.call(last,k))last[k]=set[k];});
  const rows=rowEls,cues=last.cues;
  const count=Number.isInteger(d.count)&&d.count>=0?d.count:cues.length;
  if(cues.length>count)cues.length=count;
  dropRowsFrom(count);
  if(drawn>rows.length)drawn=rows.length;
  // Rows not drawn yet take the change when they are.
  (Array.isArray(d.rows)?d.rows:[]).forEach(q=>{const i=q&&Number.isInteger(q.n)?q.n-1:-1;if(i<0||i>=count)return;
    cues[i]=q;if(i<drawn)fillRow(rows[i],q);});
  if(drawn<cues.length)draw();else showHead();
}
function makeRow(){const row=document.createElement("div");row.className="row";row.setAttribute("role","listitem");
  const n=document.createElement("span");n.className="n";const nm=document.createElement("span");nm.className="name";
  const len=document.createElement("span");len.className="len";row.append(n,nm,len);return row;}
// What each row shows, so that a row whose cue is unchanged costs a comparison.
const shownCue=new WeakMap();
function fillRow(row,q){
  if(!q||typeof q!=="object")q={};
  const was=shownCue.get(row);
  if(was&&was.n===q.n&&was.name===q.name&&was.len===q.len&&was.color===q.color&&was.skip===q.skip)return;
  shownCue.set(row,q);
  const [n,nm,len]=row.children;text(n,q.n);text(nm,q.name);text(len,q.len);row.dataset.n=String(q.n);
  const c=colorOf(q.color);row.classList.toggle("tinted",!!c);
  if(c){if(row.style.getPropertyValue("--c")!==c)row.style.setProperty("--c",c);}else row.style.removeProperty("--c");
  row.classList.toggle("skip",q.skip===true);
}
let marked=[null,null],shownSections="";
function showHead(){
  const s=last;
  text($("show"),s.show||"Brevant");
  const sl=$("setlist");text(sl,s.setlist||"");sl.hidden=!s.setlist;
  const fl=$("flag");const flag=s.chasing===true?"CHASE":s.locked===true?"LOCKED":s.mode!=="show"?"EDIT MODE":"";text(fl,flag);fl.hidden=!flag;
  text($("cue"),s.cue?(s.title?s.cue+" — "+s.title:s.cue):"—");
  text($("next"),s.next||"—");$("auto").style.display=s.next&&s.nextAutoplay===true?"inline":"none";
  $("banner").style.display=s.chasing===true?"block":"none";
  const go=$("go");go.disabled=s.chasing===true;text(go,s.playing===true&&s.inLoop===true?"LEAVE LOOP":"GO");
  go.classList.toggle("pulse",s.playing===true&&s.inLoop===true&&s.exiting===true);
  const names=Array.isArray(s.sections)?s.sections:[],cols=Array.isArray(s.sectionColors)?s.sectionColors:[];
  const sectionKey=JSON.stringify([names,cols]);
  if(sectionKey!==shownSections){shownSections=sectionKey;const box=$("sections");box.replaceChildren();
    names.forEach((n,i)=>{const b=document.createElement("button");b.className="sec";text(b,n);const c=colorOf(cols[i]);if(c)b.style.setProperty("--tint",c);
      b.addEventListener("click",()=>command({t:"section",i:i+1}));box.appendChild(b);});}
  markSections();
  const rows=rowEls,cur=rows[s.current-1]||null,pre=s.preselected!==s.current&&rows[s.preselected-1]||null;
  if(marked[0]&&marked[0]!==cur)marked[0].classList.remove("current");
  if(marked[1]&&marked[1]!==pre)marked[1].classList.remove("pre");
  if(cur)cur.classList.add("current");if(pre)pre.classList.add("pre");marked=[cur,pre];
  const focus=s.preselected>0?s.preselected:s.current;
  // A focus whose row is still to be made is scrolled to once it is.
  if(focus!==shownFocus&&(focus<1||focus>s.cues.length||rows[focus-1])){const up=focus<shownFocus;shownFocus=focus;const row=rows[focus-1];
    if(row)scrollToRow(row,rows[up?focus-2:focus]||row,focus);}
}
// The transport stays at the top of the screen; rows are scrolled to below it.
const topBox=$("top");
new ResizeObserver(()=>{document.documentElement.style.scrollPaddingTop=(getComputedStyle(topBox).position==="sticky"?topBox.offsetHeight:0)+"px";}).observe(topBox);
function clearTop(){return getComputedStyle(topBox).position==="sticky"?topBox.getBoundingClientRect().bottom:0;}
// Rows are laid out only near the screen, the rest at a guessed height, so a smooth scroll stops
// where the guess put the row when rows on its way take their real heights meanwhile. A far row is
// first jumped to within a screen; a row still not whole on the screen once the scroll has ended is
// scrolled to again (twice at most), unless the operator has taken the list in hand meanwhile.
let byHand=false;
["wheel","touchstart","pointerdown","keydown"].forEach(k=>window.addEventListener(k,()=>{byHand=true;},{passive:true}));
function scrollToRow(row,nb,focus){
  const screen=window.innerHeight;
  let tries=3;
  const whole=()=>{const b=row.getBoundingClientRect();return b.top>=clearTop()&&b.bottom<=window.innerHeight;};
  const glide=()=>{byHand=false;nb.scrollIntoView({block:"nearest",behavior:"smooth"});whenScrolled(check);};
  const check=()=>{if(shownFocus===focus&&!byHand&&row.isConnected&&!whole()&&--tries>0)glide();};
  const top=row.getBoundingClientRect().top;
  if(top>=-screen&&top<=2*screen){glide();return;}
  window.scrollBy({top:top>0?top-screen:top+screen,behavior:"instant"});
  requestAnimationFrame(()=>requestAnimationFrame(()=>{if(shownFocus===focus)glide();}));
}
// Once the scroll under way has ended; a browser that does not tell waits for a smooth scroll's
// usual length.
function whenScrolled(then){if("onscrollend" in window)window.addEventListener("scrollend",then,{once:true});else setTimeout(then,1000);}
$("cues").addEventListener("click",e=>{const row=e.target.closest(".row");if(row)command({t:"select",i:Number(row.dataset.n)});});
function markSections(){Array.from($("sections").children).forEach((b,i)=>{b.classList.toggle("here",i+1===here);b.classList.toggle("going",i+1===going);});}
function onPos(p){
  const sec=p.section||0,j=p.jump||0;if(sec!==here||j!==going){here=sec;going=j;markSections();}
  text($("elapsed"),p.preroll>0?"-"+fmt(Math.ceil(p.preroll)):fmt(p.elapsed));
  const r=$("remaining"),rem=Number(p.remaining)||0;text(r,"-"+fmt(rem));
  r.style.color=p.playing===true&&rem<10?"var(--panic)":p.playing===true&&rem>=10&&rem<30?"var(--stop)":"";
}
$("go").addEventListener("click",()=>command({t:"go"}));
$("stop").addEventListener("click",()=>command({t:"stop"}));
$("prev").addEventListener("click",()=>command({t:"previous"}));
$("nextb").addEventListener("click",()=>command({t:"next"}));
function disarm(){const b=$("panic");b.classList.remove("armed");text(b,"Panic — tap twice");if(armTimer){clearTimeout(armTimer);armTimer=null;}}
$("panic").addEventListener("click",()=>{const b=$("panic");
  if(b.classList.contains("armed")){command({t:"panic"});disarm();return;}
  b.classList.add("armed");text(b,"Tap again to stop everything");if(armTimer)clearTimeout(armTimer);armTimer=setTimeout(disarm,2500);});
connect();
</script>
</body>
</html>
)page";

} // namespace

// Gives the same bytes to each caller; nothing about the show is filled in here, as it reaches the
// page only through the socket. The page's content policy starts from 'none' and allows inline
// style and script plus socket and same-origin requests, so an added image, font or script file
// would not load unless the policy changes too. When a socket never opens, the script asks for "/"
// with a HEAD request and picks its message by whether that succeeds, so the answer to HEAD
// decides what the operator reads.
const QByteArray& webRemotePage()
{
    // Built on the first call and kept until the program ends; the language makes this
    // initialisation happen once even if several threads call at the same time. The constructor
    // takes a plain character pointer and copies up to the first zero byte, so a zero byte inside
    // the literal would cut the page short. The text also can't contain the raw string's closing
    // sequence, a bracket followed by page and a quote, as the literal would end there.
    static const QByteArray page(pageText);
    // Returned by const reference, so a call copies nothing and the reference stays valid while
    // the program runs. A caller that needs its own QByteArray can copy it cheaply, since Qt
    // shares the bytes until one side changes them.
    return page;
}

} // namespace brevant
